// ConnectButtonSkin: the button for connect to Facebook (sign-in screen).
// At least 48 x 48 layout units; pressed, it shows its _down pictures.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class ConnectButtonSkin final : public ButtonSkin {
public:
    explicit ConnectButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"connectButton", 48, 48, 0, true}) {}
};

} // namespace menu
