// ButtonSkin: the look of one kind of picture button. It holds the normal and the pressed picture
// (images/buttons/<base><dpi>.png and <base><dpi>_down.png) and shows one of them for the host
// button's look: the pressed one while held down, shifted down for some skins; the normal one at
// half opacity while disabled. Each kind of button is one Definition in menu/ButtonSkins.h.
#pragma once
#include "ui/Button.h"
#include "ui/Context.h"
#include "ui/Picture.h"

#include <string>

namespace menu {

class ButtonSkin {
public:
    // What one kind of button looks like; the defaults are those of most of them.
    struct Definition {
        const char* pictureBase;        // "playButton"
        float minWidth = 48;            // layout units
        float minHeight = 48;
        float pressedShift = 0;         // layout units down in the pressed look
        bool hasPressedPicture = true;  // false: the normal picture stands for the pressed look too
    };

    ButtonSkin(const ui::Context& context, const Definition& definition);
    ButtonSkin(const ButtonSkin&) = delete;
    ButtonSkin& operator=(const ButtonSkin&) = delete;

    const Definition& definition() const { return skin; }
    std::string pictureBase() const { return skin.pictureBase; }
    // The picture element the skin holds first in its content now.
    const ui::Picture& shownPicture() const { return look == ui::Button::Look::Down ? pressed : normal; }

    void setLook(ui::Button::Look now) { look = now; }
    ui::Button::Look getLook() const { return look; }
    ui::PointF size() const;      // layout units: the pictures' size, at least the minimum
    float shift() const { return look == ui::Button::Look::Down ? skin.pressedShift : 0; }
    float opacity() const { return look == ui::Button::Look::Disabled ? 0.5f : 1.0f; }
    void draw(ui::DrawContext& context, ui::RectF box);

private:
    Definition skin;
    ui::Picture normal;
    ui::Picture pressed;
    ui::Button::Look look = ui::Button::Look::Up;
};

} // namespace menu
