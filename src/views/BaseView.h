// BaseView: what the game's screens share: the application object, the button sound, and helpers
// that build the usual parts of a layout (the full-stage background, the big panel in the middle,
// pictures, labels and picture buttons). Layout positions are in 160 dpi units.
#pragma once
#include "menu/ImageButton.h"
#include "platform/CompletionQueue.h"
#include "ui/Label.h"
#include "ui/Picture.h"
#include "ui/Screen.h"
#include "ui/Transition.h"
#include "views/RecordLines.h"
#include "views/ScreenHost.h"

#include <functional>
#include <memory>
#include <string>

namespace views {

class BaseView : public ui::Screen {
public:
    static constexpr float panelWidth = 440;    // the panelBig picture's size
    static constexpr float panelHeight = 290;

    // The device's back key does what the screen's back button does; nothing without one.
    void onBackKey() override;
    // The music stops with the focus and comes back with it, as a screen's activation starts it.
    void onFocus(bool gained) override;

protected:
    BaseView(ScreenHost& main, std::string viewName, std::string initialState = {});

    ui::Navigator& navigator() { return app.navigator(); }
    platform::Services& services() { return app.services(); }
    void buttonSound() { app.playSound("buttonpress"); }

    // A picture filling the whole stage, drawn first.
    ui::Picture& addBackground(const std::string& source = "images/backGround");
    // The big panel in the middle of the stage; the group returned is the panel's own box, so its
    // children are placed in panel coordinates.
    ui::Group& addPanel(ui::Group& parent);
    // A layer over the whole stage, dimmed with fill: a pause or results overlay.
    ui::Group& addDim(ui::Group& parent, std::string name, platform::Color fill);
    // The pause menu over a play, shown in state `paused`: resume, restart and leave.
    void addPauseOverlay(std::function<void()> resume, std::function<void()> restart, std::function<void()> leave);
    ui::Picture& addPicture(ui::Group& parent, std::string name, const std::string& picture);
    ui::Label& addLabel(ui::Group& parent, std::string name, std::string text = {}, float size = 18);
    menu::ImageButton& addButton(ui::Group& parent, const menu::ButtonSkin::Definition& skin, std::string name = {}) {
        return parent.add(menu::ImageButton::make(context(), skin, std::move(name)));
    }
    // The record lines' pictures and labels, both headings at `at` and both values 32 units below.
    RecordLines addRecordLines(ui::Group& panel, ui::PointF at);
    // The back button, in the top-left corner of the panel; the back key presses it too.
    menu::ImageButton& addBackButton(ui::Group& panel);
    // The slide of a way back: 250 ms to the right, kept in myTransition.
    const ui::Transition& backSlide() { return myTransition = ui::Transition::slideRight(250); }
    // What a back button usually does: the button sound, then this screen popped with the back slide.
    void slideBack();

    ScreenHost& app;
    ui::Transition myTransition = ui::Transition::slideLeft();
    platform::Lifeline alive;    // drops replies that arrive after the screen has gone

private:
    menu::ImageButton* backButton = nullptr;
};

} // namespace views
