// PauseButtonSkin: the button for pausing the game.
// At least 48 x 48 layout units; pressed, it shows its _down pictures.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class PauseButtonSkin final : public ButtonSkin {
public:
    explicit PauseButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"pauseButton", 48, 48, 0, true}) {}
};

} // namespace menu
