// ShareButtonSkin: the button for sharing the score (results).
// At least 96 x 29 layout units; pressed, it shows its _down pictures.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class ShareButtonSkin final : public ButtonSkin {
public:
    explicit ShareButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"shareButton", 96, 29, 0, true}) {}
};

} // namespace menu
