/*
 * Builds the shared parts of a screen and supplies its default reactions to the back key and to
 * focus changes. The helpers hand each new element to its parent group and return a reference or
 * pointer to it, so callers can go on placing it and attach handlers without owning it. The back
 * button is the one element remembered here, since the back key runs the same handler as a press
 * on it.
 */
#include "views/BaseView.h"

#include "menu/ButtonSkins.h"

namespace views {

BaseView::BaseView(ScreenHost& main, std::string viewName, std::string initialState)
    : ui::Screen(main.uiContext(), std::move(viewName), std::move(initialState)), app(main) {}

ui::Picture& BaseView::addBackground(const std::string& source) {
    auto& picture = root().add(std::make_unique<ui::Picture>(context(), "", source));
    picture.setFit(ui::Picture::Fit::Cover);
    // Pinning all four edges at 0 makes the picture follow the stage's size; the Cover fit set
    // above decides how the image fills that box.
    picture.constraints() = {.left = 0, .right = 0, .top = 0, .bottom = 0};
    return picture;
}

ui::Group& BaseView::addDim(ui::Group& parent, std::string name, platform::Color fill) {
    auto& layer = parent.add(std::make_unique<ui::Group>(std::move(name)));
    layer.constraints() = {.left = 0, .right = 0, .top = 0, .bottom = 0};
    layer.setFill(fill);
    return layer;
}

// The three callbacks are moved into the buttons and run later, so whatever they capture must live
// as long as the overlay. The overlay hangs on the root and shows itself by state: a screen opens
// it by entering `paused`, with no call to this class.
void BaseView::addPauseOverlay(std::function<void()> resume, std::function<void()> restart, std::function<void()> leave) {
    auto& overlay = addDim(root(), "pauseOverlay", platform::Color::rgb(0x1C2B1C, 110));
    overlay.includeIn({"paused"});
    auto& pauseBox = overlay.add(std::make_unique<ui::Group>());
    pauseBox.centred();
    addPicture(pauseBox, "pauseBG", "pauseBG").at(0, 0);
    auto& pauseButtons = pauseBox.add(std::make_unique<ui::Group>("", ui::Group::Layout::Horizontal));
    pauseButtons.setGap(22);
    pauseButtons.centred(0, 16);
    addButton(pauseButtons, menu::skins::pauseResumeButton).onPress = std::move(resume);
    addButton(pauseButtons, menu::skins::pauseRestartButton).onPress = std::move(restart);
    addButton(pauseButtons, menu::skins::pauseMenuButton).onPress = std::move(leave);
}

ui::Group& BaseView::addPanel(ui::Group& parent) {
    auto& panel = parent.add(std::make_unique<ui::Group>());
    panel.setSize(panelWidth, panelHeight);
    panel.centred();
    addPicture(panel, "", "panelBig").at(0, 0);
    return panel;
}

ui::Picture& BaseView::addPicture(ui::Group& parent, std::string name, const std::string& picture) {
    return parent.add(std::make_unique<ui::Picture>(context(), std::move(name), "images/" + picture));
}

ui::Label& BaseView::addLabel(ui::Group& parent, std::string name, std::string text, float size) {
    return parent.add(std::make_unique<ui::Label>(context(), std::move(name), std::move(text), size));
}

// The time and touches pairs are laid on the same spot, so a caller has to show one pair at a
// time; nothing is hidden here. With at.y = 100 both headings sit at 100 and both values at 132.
// The pointers returned are borrowed from the panel.
RecordLines BaseView::addRecordLines(ui::Group& panel, ui::PointF at) {
    RecordLines lines;
    lines.timeHeading = &addPicture(panel, "timeHeading", "timeHeading");
    lines.timeHeading->at(at.x, at.y);
    lines.touchesHeading = &addPicture(panel, "touchesHeading", "touchesHeading");
    lines.touchesHeading->at(at.x, at.y);
    lines.labelTimeValue = &addLabel(panel, "labelTimeValue", "", 20);
    lines.labelTimeValue->at(at.x, at.y + 32);
    lines.labelTouchesValue = &addLabel(panel, "labelTouchesValue", "", 20);
    lines.labelTouchesValue->at(at.x, at.y + 32);
    return lines;
}

// The handler is left for the caller to set on the returned button. onBackKey looks it up at the
// moment of the key press, so setting it later works; a second call would make the key follow the
// newer button.
menu::ImageButton& BaseView::addBackButton(ui::Group& panel) {
    auto& back = addButton(panel, menu::skins::backButton);
    back.at(10, 8);
    backButton = &back;
    return back;
}

void BaseView::slideBack() {
    buttonSound();
    navigator().pop(backSlide());
}

void BaseView::onBackKey() {
    // Both tests are needed: a screen may have no back button, and calling an empty std::function
    // throws.
    if (backButton && backButton->onPress) backButton->onPress();
}

void BaseView::onFocus(bool gained) {
    if (gained) app.resumeMusic();
    else app.stopMusic();
}

} // namespace views
