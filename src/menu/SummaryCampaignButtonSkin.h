// SummaryCampaignButtonSkin: the button for the campaign (results).
// At least 96 x 29 layout units; pressed, it shows the normal picture, unchanged.
#pragma once
#include "menu/ButtonSkin.h"

namespace menu {

class SummaryCampaignButtonSkin final : public ButtonSkin {
public:
    explicit SummaryCampaignButtonSkin(const ui::Context& context)
        : ButtonSkin(context, {"summaryCampaignButton", 96, 29, 0, false}) {}
};

} // namespace menu
