/*
 * Keeps the skin's look matched to the button's whenever a skin is set.
 */
#include "menu/ImageButton.h"

namespace menu {

// The base is initialised first, so buttonSkin is read before it is moved from.
ImageButton::ImageButton(std::unique_ptr<ButtonSkin> buttonSkin, std::string name)
    : ui::Button(name.empty() ? buttonSkin->pictureBase() : std::move(name)), skin(std::move(buttonSkin)) {
    skin->setLook(getLook());
    markChanged();
}

void ImageButton::setSkin(std::unique_ptr<ButtonSkin> newSkin) {
    // Null keeps the old skin, since measuring and drawing need one.
    if (!newSkin) return;
    skin = std::move(newSkin);
    skin->setLook(getLook());
}

} // namespace menu
