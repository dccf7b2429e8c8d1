// CampaignView: the charity Brackenfold's campaign: what it does, its adoption page (opened in the
// system browser) and its film (the video screen; on Android the film's page on a video site).
// Pushed by the menu and by the results panel; the back key pushes a fresh menu over it.
#pragma once
#include "views/BaseView.h"

namespace views {

class CampaignView : public BaseView {
public:
    static ui::ScreenFactory factory(ScreenHost& main);

    explicit CampaignView(ScreenHost& main);
    void activate() override;

private:
    void backToMenu();
    void adoptClick();
    void videoClick();
};

} // namespace views
