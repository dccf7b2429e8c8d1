// LoginButtonSkin: the button for signing in (options).
// At least 48 x 48 layout units; pressed, it shows the normal picture, unchanged.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class LoginButtonSkin final : public ButtonSkin {
public:
    explicit LoginButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"loginButton", 48, 48, 0, false}) {}
};

} // namespace menu
