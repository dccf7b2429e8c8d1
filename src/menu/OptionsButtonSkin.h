// OptionsButtonSkin: the button for the options (menu).
// At least 48 x 48 layout units; pressed, it shows its _down pictures.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class OptionsButtonSkin final : public ButtonSkin {
public:
    explicit OptionsButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"optionsButton", 48, 48, 0, true}) {}
};

} // namespace menu
