#include "views/BaseView.h"

#include "menu/BackButtonSkin.h"

namespace views {

BaseView::BaseView(ScreenHost& main, std::string viewName, std::string initialState)
    : ui::Screen(main.uiContext(), std::move(viewName), std::move(initialState)), app(main) {}

ui::Picture& BaseView::addBackground(const std::string& source) {
    auto& picture = root().add(std::make_unique<ui::Picture>(context(), "", source));
    picture.setFit(ui::Picture::Fit::Cover);
    picture.constraints() = {0, 0, 0, 0, std::nullopt, std::nullopt};
    return picture;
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

menu::ImageButton& BaseView::addBackButton(ui::Group& panel) {
    auto& back = addButton<menu::BackButtonSkin>(panel);
    back.at(10, 8);
    return back;
}

} // namespace views
