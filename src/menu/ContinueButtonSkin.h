// ContinueButtonSkin: the button for continuing (results).
// At least 48 x 48 layout units; pressed, it shows its _down pictures.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class ContinueButtonSkin final : public ButtonSkin {
public:
    explicit ContinueButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"continueButton", 48, 48, 0, true}) {}
};

} // namespace menu
