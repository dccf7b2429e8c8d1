// PauseRestartButtonSkin: the button for restarting the level (pause menu).
// At least 48 x 48 layout units; pressed, it shows its _down pictures, 1 px lower.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class PauseRestartButtonSkin final : public ButtonSkin {
public:
    explicit PauseRestartButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"pauseRestartButton", 48, 48, 1, true}) {}
};

} // namespace menu
