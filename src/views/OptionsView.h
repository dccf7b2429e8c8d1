// OptionsView: music and sound-effect switches, signing in to or out of Facebook, and the
// credits. Two states: `login` (signed out: the account button opens the sign-in screen) and
// `logout` (signed in: the account button signs out).
#pragma once
#include "ui/CheckBox.h"
#include "views/BaseView.h"

namespace views {

class OptionsView : public BaseView {
public:
    static ui::ScreenFactory factory(ScreenHost& main);

    explicit OptionsView(ScreenHost& main);
    void activate() override;

protected:
    void stateEntered(const std::string& state) override;

private:
    void musicClicked();
    void soundClicked();
    void accountPressed();
    void backToMenu();

    ui::CheckBox* checkMusic = nullptr;
    ui::CheckBox* checkSound = nullptr;
    ui::Label* labelState = nullptr;
    menu::ImageButton* accountButton = nullptr;
};

} // namespace views
