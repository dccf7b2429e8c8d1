// CampaignVideoButtonSkin: the button for playing the campaign video.
// At least 96 x 29 layout units; pressed, it shows the normal picture, unchanged.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class CampaignVideoButtonSkin final : public ButtonSkin {
public:
    explicit CampaignVideoButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"campaignVideoButton", 96, 29, 0, false}) {}
};

} // namespace menu
