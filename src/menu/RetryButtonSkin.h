// RetryButtonSkin: the button for retrying the level (results).
// At least 96 x 29 layout units; pressed, it shows its _down pictures.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class RetryButtonSkin final : public ButtonSkin {
public:
    explicit RetryButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"retryButton", 96, 29, 0, true}) {}
};

} // namespace menu
