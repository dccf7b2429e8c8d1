// BackButtonSkin: the button for back to the previous screen.
// At least 48 x 48 layout units; pressed, it shows its _down pictures, 2 px lower.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class BackButtonSkin final : public ButtonSkin {
public:
    explicit BackButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"backButton", 48, 48, 2, true}) {}
};

} // namespace menu
