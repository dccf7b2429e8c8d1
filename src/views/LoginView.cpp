#include "views/LoginView.h"

#include "menu/ButtonSkins.h"
#include "platform/Services.h"
#include "views/MenuView.h"

namespace views {

ui::ScreenFactory LoginView::factory(ScreenHost& main) {
    return [&main] { return std::make_unique<LoginView>(main); };
}

LoginView::LoginView(ScreenHost& main) : BaseView(main, "LoginView", "blank") {
    addBackground();
    auto& logo = addPicture(root(), "logo", "quillabyLogo");
    logo.constraints() = {.top = 24, .horizontalCenter = 0};

    labelStatus = &addLabel(root(), "labelStatus", "", 20);
    labelStatus->includeIn({"blank"});
    labelStatus->centred(0, 50);

    connectGroup = &root().add(std::make_unique<ui::Group>("connectGroup", ui::Group::Layout::Vertical));
    connectGroup->includeIn({"connect", "connecting"});
    connectGroup->setCrossAlign(ui::Group::Align::Center);
    connectGroup->setGap(8);
    auto& line = connectGroup->add(std::make_unique<ui::Group>("", ui::Group::Layout::Horizontal));
    line.setGap(8);
    line.setCrossAlign(ui::Group::Align::Center);
    labelConnect = &addLabel(line, "labelConnect", "", 18);
    busyIndicator = &line.add(std::make_unique<ui::BusyIndicator>(context(), "busyIndicator"));
    auto& buttons = connectGroup->add(std::make_unique<ui::Group>("", ui::Group::Layout::Horizontal));
    buttons.setGap(16);
    btnConnect = &buttons.add(menu::ImageButton::make(context(), menu::skins::connectButton, "btnConnect"));
    btnConnect->onPress = [this] { fbConnect(); };
    addButton(buttons, menu::skins::skipButton, "btnSkip").onPress = [this] { skipConnect(); };
    stateEntered(getState());
}

void LoginView::stateEntered(const std::string& state) {
    auto& place = connectGroup->constraints();
    place.left = 0;
    place.right = 0;
    if (state == "connecting") {
        place.bottom.reset();
        place.verticalCenter = 40;
        busyIndicator->setAlpha(1);
        btnConnect->setEnabled(false);
        labelConnect->setText("Authenticating...");
    } else {
        place.verticalCenter.reset();
        place.bottom = 10;
        busyIndicator->setAlpha(0);
        btnConnect->setEnabled(!connectBroken);
    }
}

std::function<void(bool)> LoginView::guarded(void (LoginView::*handler)(bool)) {
    return alive.bind(std::function<void(bool)>([this, handler](bool value) { (this->*handler)(value); }));
}

void LoginView::activate() {
    if (getState() != "blank" || loggedIn) return;
    app.resumeMusic();
    labelStatus->setText("Checking Network Status");
    monitor = app.online().makeMonitor();
    monitor->start(services().settings.facebookHomeAddress, guarded(&LoginView::checkConnection));
}

void LoginView::checkConnection(bool reachable) {
    // One report settles the screen: a later one must not push a second menu.
    if (monitor) monitor->stop();
    auto& facebook = *app.online().facebook;
    const std::string& appId = services().settings.facebookAppId;
    if (!reachable) {
        skipConnect();
        return;
    }
    if (services().display.isAndroid()) {
        facebook.initialise(appId, "", guarded(&LoginView::existingAndroidSession));
        return;
    }
    const auto stored = services().credentials.read();
    if (stored && !stored->token.empty() && stored->expDate.epochMs > services().wallClock.nowEpochMs()) {
        loggedIn = true;
        labelStatus->setText("Logged In");
        facebook.initialise(appId, stored->token, guarded(&LoginView::facebookSuccess));
        return;
    }
    // Sign-in through an installed Facebook app is not available on this platform.
    facebook.initialise(appId, "", guarded(&LoginView::existingAndroidSession));
}

void LoginView::existingAndroidSession(bool login) {
    if (login) facebookSuccess(true);
    else requestLogin();
}

void LoginView::requestLogin() {
    setState("connect");
    labelConnect->setText("");
}

void LoginView::fbConnect() {
    buttonSound();
    setState("connecting");
    if (!app.online().facebook->loginWithWebView(guarded(&LoginView::handleFacebookSessionAndroid))) {
        connectBroken = true;
        setState("connect");
        labelConnect->setText("Facebook Login Error");
    }
}

void LoginView::handleFacebookSessionAndroid(bool login) {
    if (login) {
        facebookSuccess(true);
        return;
    }
    setState("connect");
    labelConnect->setText("Login Failed");
}

void LoginView::facebookSuccess(bool login) {
    if (!login) {
        setState("connect");
        labelConnect->setText("Login Failed");
        return;
    }
    setState("blank");
    labelStatus->setText("Retrieving User Info");
    // The menu follows directly: the Facebook client makes no Graph requests, so the user's
    // details and friends are not fetched.
    myTransition = ui::Transition::slideLeft(250);
    navigator().push(MenuView::factory(app), myTransition);
}

void LoginView::skipConnect() {
    buttonSound();
    myTransition = ui::Transition::slideLeft(250);
    navigator().push(MenuView::factory(app), myTransition);
}

void LoginView::onFocus(bool gained) {
    // The music stops with the focus and comes back with it, as the screen's activation starts it.
    if (gained) app.resumeMusic();
    else app.stopMusic();
}

} // namespace views
