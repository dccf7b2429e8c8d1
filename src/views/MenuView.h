// MenuView: the main menu: play (level select), options, the score board and the campaign.
// The back key does nothing here, so it neither leaves the menu nor closes the game.
#pragma once
#include "views/BaseView.h"

namespace views {

class MenuView : public BaseView {
public:
    static ui::ScreenFactory factory(ScreenHost& main);

    explicit MenuView(ScreenHost& main);
    void activate() override;

private:
    void open(ui::ScreenFactory screen);
};

} // namespace views
