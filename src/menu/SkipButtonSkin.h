// SkipButtonSkin: the button for skip the sign-in (sign-in screen).
// At least 48 x 48 layout units; pressed, it shows its _down pictures.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class SkipButtonSkin final : public ButtonSkin {
public:
    explicit SkipButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"skipButton", 48, 48, 0, true}) {}
};

} // namespace menu
