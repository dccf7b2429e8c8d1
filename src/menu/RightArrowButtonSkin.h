// RightArrowButtonSkin: the button for the next level.
// At least 32 x 53 layout units; pressed, it shows its _down pictures, 2 px lower.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class RightArrowButtonSkin final : public ButtonSkin {
public:
    explicit RightArrowButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"arrowRight", 32, 53, 2, true}) {}
};

} // namespace menu
