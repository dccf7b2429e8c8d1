// BusyIndicator: the spinning wheel shown while something is under way. It turns by the clock,
// one spoke every twelfth of a second, so a manual clock freezes it for screenshots.
#pragma once
#include "ui/Component.h"
#include "ui/Context.h"

namespace ui {

class BusyIndicator : public Component {
public:
    BusyIndicator(const Context& context, std::string name, float diameter = 26);

    bool animates() const override { return true; }

protected:
    PointF measure(const std::string&) override { return {diameter, diameter}; }
    void drawSelf(DrawContext& context) override;

private:
    const Context& ui;
    float diameter;
};

} // namespace ui
