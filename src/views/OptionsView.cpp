/*
 * Shows the audio switches and the account panel, whose text and button follow the screen's state.
 * activate sets the switches from the store and picks the state from the Facebook session;
 * stateEntered then dresses the label and button to match. Switch clicks go straight to the app,
 * while an account press either signs out, finishing in a callback, or pushes the sign-in screen.
 */
#include "views/OptionsView.h"

#include "menu/ButtonSkins.h"
#include "platform/Services.h"
#include "views/LoginView.h"

namespace views {
namespace {
// Sign-out clears these keys from the store; activate reads facebook_firstname for the label.
const char* const facebookKeys[] = {"facebook_name", "facebook_firstname", "facebook_uid", "facebook_friends"};
} // namespace

ui::ScreenFactory OptionsView::factory(ScreenHost& main) {
    return [&main] { return std::make_unique<OptionsView>(main); };
}

OptionsView::OptionsView(ScreenHost& main) : BaseView(main, "OptionsView", "login") {
    addBackground();
    auto& panel = addPanel(root());
    addPicture(panel, "", "optionsHeading").constraints() = {.top = 10, .horizontalCenter = 0};

    auto& audio = panel.add(std::make_unique<ui::Group>("", ui::Group::Layout::Vertical));
    audio.at(28, 62);
    audio.setGap(20);   // the check boxes' hit areas (48 units) one above the other
    addPicture(audio, "", "audioHeading");
    checkMusic = &audio.add(std::make_unique<ui::CheckBox>(context(), "checkMusic", "Music"));
    checkSound = &audio.add(std::make_unique<ui::CheckBox>(context(), "checkSound", "Sound Effects"));
    checkMusic->onChange = [this] { musicClicked(); };
    checkSound->onChange = [this] { soundClicked(); };

    auto& account = panel.add(std::make_unique<ui::Group>("", ui::Group::Layout::Vertical));
    account.at(232, 62);
    account.setWidth(186);
    account.setGap(10);
    addPicture(account, "", "facebookHeading");
    labelState = &addLabel(account, "labelState", "", 16);
    labelState->setWidth(186);
    labelState->setWrap(true);
    accountButton = &account.add(menu::ImageButton::make(context(), menu::skins::loginButton, "loginButton"));
    accountButton->onPress = [this] { accountPressed(); };

    auto& credits = panel.add(std::make_unique<ui::Group>("credits", ui::Group::Layout::Horizontal));
    credits.constraints() = {.bottom = 14, .horizontalCenter = 0};
    credits.setGap(6);
    credits.setCrossAlign(ui::Group::Align::Center);
    for (const char* picture : {"creditCorvyn", "creditBrackenfold", "creditFilm", "creditContributor"})
        addPicture(credits, picture, picture);

    addBackButton(panel).onPress = [this] { backToMenu(); };
    // The base constructor cannot reach this class's override, so the starting state is applied by
    // hand, once labelState and accountButton exist.
    stateEntered(getState());
}

void OptionsView::stateEntered(const std::string& state) {
    if (state == "logout") {
        labelState->setText("Logged in as ");
        // One button serves both states: only its skin changes here, and accountPressed reads the
        // state at the press, so picture and action agree.
        accountButton->setSkin(std::make_unique<menu::ButtonSkin>(context(), menu::skins::logoutButton));
    } else {
        labelState->setText("Logged out of Facebook");
        accountButton->setSkin(std::make_unique<menu::ButtonSkin>(context(), menu::skins::loginButton));
    }
}

void OptionsView::activate() {
    app.resumeMusic();
    auto store = services().store.open();
    // The session decides the state, not the stored name: a name left in the store without a
    // session still shows as logged out.
    const bool session = app.online().facebook->hasSession();
    checkMusic->setSelected(store.readBool("options_music").value_or(false));
    checkSound->setSelected(store.readBool("options_sfx").value_or(false));
    if (session) {
        setState("logout");
        // Set after setState, because stateEntered writes only the bare "Logged in as " and would
        // wipe out the name.
        labelState->setText("Logged in as " + store.readText("facebook_firstname").value_or(""));
    } else {
        setState("login");
    }
    store.flush();
}

void OptionsView::musicClicked() {
    buttonSound();
    if (checkMusic->isSelected()) app.enableMusic();
    else app.disableMusic();
}

void OptionsView::soundClicked() {
    // The click is heard only when the effects have just been switched on.
    if (checkSound->isSelected()) app.enableSound();
    else app.disableSound();
    buttonSound();
}

void OptionsView::accountPressed() {
    buttonSound();
    if (getState() == "logout") {
        auto& facebook = *app.online().facebook;
        facebook.setKeepSession(false);
        // The stored keys are cleared even if the player has left this screen before the
        // sign-out completes; only the screen's own update needs the screen.
        ScreenHost& main = app;
        // Expires with the screen. The callback tests it before setState, its one use of this, and
        // reaches the store and credentials through main, because reading app would go through a
        // screen that may be gone. main itself must outlive the sign-out.
        auto screenAlive = alive.watch();
        facebook.logout(
            [&main, this, screenAlive] {
                auto store = main.services().store.open();
                for (const char* key : facebookKeys) store.clear(key);
                store.flush();
                main.services().credentials.clear();
                if (!screenAlive.expired()) setState("login");
            },
            services().settings.siteAddress);
        return;
    }
    navigator().push(LoginView::factory(app), backSlide());
}

void OptionsView::backToMenu() {
    slideBack();
}

} // namespace views
