/*
 * Lays out a centred column with the logo and two rows of two buttons, and a separate note plate
 * near the bottom edge. Each button handler builds a screen factory only when pressed and hands it
 * to open, which sounds the click and pushes it with a left slide. The note travels from the
 * factory through the constructor into the plate's label and is not kept afterwards.
 */
#include "views/MenuView.h"

#include "menu/ButtonSkins.h"
#include "views/CampaignView.h"
#include "views/HighScoreView.h"
#include "views/LevelSelectView.h"
#include "views/OptionsView.h"

#include <memory>
#include <utility>

namespace views {

// The returned function can be copied and called again, so the note sits in a shared string that
// its copies empty together: the first call takes the text, a second gets "". main is held by
// reference and must outlive the function.
ui::ScreenFactory MenuView::factory(ScreenHost& main, std::string note) {
    auto once = std::make_shared<std::string>(std::move(note));
    return [&main, once] { return std::make_unique<MenuView>(main, std::exchange(*once, {})); };
}

MenuView::MenuView(ScreenHost& main, std::string note) : BaseView(main, "MenuView") {
    addBackground("images/menuBackground");
    auto& column = root().add(std::make_unique<ui::Group>("", ui::Group::Layout::Vertical));
    column.centred();
    column.setGap(14);
    column.setCrossAlign(ui::Group::Align::Center);
    addPicture(column, "logo", "quillabyLogo");

    auto& grid = column.add(std::make_unique<ui::Group>("", ui::Group::Layout::Vertical));
    grid.setGap(10);
    auto& upper = grid.add(std::make_unique<ui::Group>("", ui::Group::Layout::Horizontal));
    auto& lower = grid.add(std::make_unique<ui::Group>("", ui::Group::Layout::Horizontal));
    upper.setGap(14);
    lower.setGap(14);
    addButton(upper, menu::skins::playButton).onPress = [this] { open(LevelSelectView::factory(app)); };
    addButton(upper, menu::skins::optionsButton).onPress = [this] { open(OptionsView::factory(app)); };
    addButton(lower, menu::skins::highScoresButton).onPress = [this] { open(HighScoreView::factory(app)); };
    addButton(lower, menu::skins::campaignButton).onPress = [this] { open(CampaignView::factory(app)); };

    // On the counter's dark plate, as the play's own notes to the player are.
    auto& plate = root().add(std::make_unique<ui::Group>("menuNote", ui::Group::Layout::Vertical));
    plate.setFill(platform::Color::rgb(0x3A2414, 200));
    plate.setPadding(6);
    plate.constraints() = {.bottom = 12, .horizontalCenter = 0};
    addLabel(plate, "labelMenuNote", note, 14).setColour(platform::Color::rgb(0xFFF4D6));
    // Without a note the padding alone would still leave a dark patch on the menu.
    plate.setVisible(!note.empty());
}

void MenuView::activate() { app.resumeMusic(); }

void MenuView::open(ui::ScreenFactory screen) {
    buttonSound();
    myTransition = ui::Transition::slideLeft(250);
    navigator().push(std::move(screen), myTransition);
}

} // namespace views
