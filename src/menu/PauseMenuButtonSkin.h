// PauseMenuButtonSkin: the button for back to the level select (pause menu).
// At least 48 x 48 layout units; pressed, it shows its _down pictures, 1 px lower.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class PauseMenuButtonSkin final : public ButtonSkin {
public:
    explicit PauseMenuButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"pauseMenuButton", 48, 48, 1, true}) {}
};

} // namespace menu
