// LeftArrowButtonSkin: the button for the previous level.
// At least 32 x 53 layout units; pressed, it shows its _down pictures, 2 px lower.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class LeftArrowButtonSkin final : public ButtonSkin {
public:
    explicit LeftArrowButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"arrowLeft", 32, 53, 2, true}) {}
};

} // namespace menu
