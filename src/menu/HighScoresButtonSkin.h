// HighScoresButtonSkin: the button for the score board (menu).
// At least 48 x 48 layout units; pressed, it shows its _down pictures.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class HighScoresButtonSkin final : public ButtonSkin {
public:
    explicit HighScoresButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"highScoresButton", 48, 48, 0, true}) {}
};

} // namespace menu
