// CampaignButtonSkin: the button for the campaign (menu).
// At least 48 x 48 layout units; pressed, it shows its _down pictures.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class CampaignButtonSkin final : public ButtonSkin {
public:
    explicit CampaignButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"campaignButton", 48, 48, 0, true}) {}
};

} // namespace menu
