// LogoutButtonSkin: the button for signing out (options).
// At least 48 x 48 layout units; pressed, it shows the normal picture, unchanged.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class LogoutButtonSkin final : public ButtonSkin {
public:
    explicit LogoutButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"logoutButton", 48, 48, 0, false}) {}
};

} // namespace menu
