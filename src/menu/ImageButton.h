// ImageButton: a push button that draws nothing but its skin's picture: no label, no icon. A
// screen gives it a skin (and may change the skin later) and listens for onPress or onClick.
// Without a name of its own it is named after its skin's picture base ("playButton").
#pragma once
#include "menu/ButtonSkin.h"
#include "ui/Button.h"

#include <memory>

namespace menu {

class ImageButton : public ui::Button {
public:
    explicit ImageButton(std::unique_ptr<ButtonSkin> skin, std::string name = {});

    static std::unique_ptr<ImageButton> make(const ui::Context& context, const ButtonSkin::Definition& skin,
                                             std::string name = {}) {
        return std::make_unique<ImageButton>(std::make_unique<ButtonSkin>(context, skin), std::move(name));
    }

    void setSkin(std::unique_ptr<ButtonSkin> newSkin);
    const ButtonSkin& getSkin() const { return *skin; }

protected:
    ui::PointF measure(const std::string&) override { return skin->size(); }
    void drawSelf(ui::DrawContext& context) override { skin->draw(context, getBounds()); }
    void lookChanged(Look now) override { skin->setLook(now); }

private:
    std::unique_ptr<ButtonSkin> skin;
};

} // namespace menu
