// PauseResumeButtonSkin: the button for resuming (pause menu).
// At least 48 x 48 layout units; pressed, it shows its _down pictures, 1 px lower.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class PauseResumeButtonSkin final : public ButtonSkin {
public:
    explicit PauseResumeButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"pauseResumeButton", 48, 48, 1, true}) {}
};

} // namespace menu
