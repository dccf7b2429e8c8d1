// MenuView: the main menu: play (level select), options, the score board and the campaign.
// The back key does nothing here, so it neither leaves the menu nor closes the game.
#pragma once
#include "views/BaseView.h"

#include <string>

namespace views {

class MenuView : public BaseView {
public:
    // `note`: one line at the foot of the menu the first time it shows (why the player arrives
    // signed out); the menu made anew later shows none.
    static ui::ScreenFactory factory(ScreenHost& main, std::string note = {});

    explicit MenuView(ScreenHost& main, std::string note = {});
    void activate() override;

private:
    void open(ui::ScreenFactory screen);
};

} // namespace views
