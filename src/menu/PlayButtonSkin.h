// PlayButtonSkin: the button for play (menu, level select).
// At least 48 x 48 layout units; pressed, it shows its _down pictures.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class PlayButtonSkin final : public ButtonSkin {
public:
    explicit PlayButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"playButton", 48, 48, 0, true}) {}
};

} // namespace menu
