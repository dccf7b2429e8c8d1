/*
 * Lays out a panel with two pictures and wires its presses to the browser or to the navigator. The
 * adoption page opens in the browser on each platform, while the video choice depends on the
 * platform. Both ways out to other screens push onto the stack, so this screen remains beneath
 * them.
 */
#include "views/CampaignView.h"

#include "menu/ButtonSkins.h"
#include "platform/Services.h"
#include "views/MenuView.h"
#include "views/VideoView.h"

namespace views {

ui::ScreenFactory CampaignView::factory(ScreenHost& main) {
    // Captures the host by reference, so the host must outlive the factory as well as the screens
    // it makes.
    return [&main] { return std::make_unique<CampaignView>(main); };
}

CampaignView::CampaignView(ScreenHost& main) : BaseView(main, "CampaignView") {
    addBackground();
    auto& panel = addPanel(root());
    addPicture(panel, "", "campaignHeading").constraints() = {std::nullopt, std::nullopt, 10, std::nullopt, 0, std::nullopt};
    addPicture(panel, "campaignPicture", "brackenfoldCampaign").at(22, 62);

    // The adoption picture sits in a group of its own, which takes the press.
    auto& adopt = panel.add(std::make_unique<ui::Group>("adoptGroup"));
    adopt.at(232, 62);
    addPicture(adopt, "adoptPicture", "adoptHedgehog");
    adopt.onPress = [this] { adoptClick(); };

    auto& video = addButton(panel, menu::skins::campaignVideoButton, "videoButton");
    video.at(252, 206);
    video.onPress = [this] { videoClick(); };
    addBackButton(panel).onPress = [this] { backToMenu(); };
}

void CampaignView::activate() { app.resumeMusic(); }

void CampaignView::backToMenu() {
    buttonSound();
    // A new menu goes on top; this screen stays below it on the stack.
    navigator().push(MenuView::factory(app), backSlide());
}

void CampaignView::adoptClick() { services().browser.open(services().settings.adoptionPage); }

void CampaignView::videoClick() {
    // This branch returns before the button sound and the push, so on Android this screen stays
    // where it is.
    if (services().display.isAndroid()) {
        services().browser.open(services().settings.campaignVideoPage);
        return;
    }
    buttonSound();
    // Set anew before each push, because backSlide leaves myTransition pointing right.
    myTransition = ui::Transition::slideLeft(250);
    navigator().push(VideoView::factory(app), myTransition);
}

} // namespace views
