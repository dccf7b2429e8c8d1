// CheckBox: a box with an optional caption that turns its check on and off when clicked (the
// pointer goes down and up again over it), then calls onChange.
#pragma once
#include "ui/Group.h"

namespace ui {

struct Context;
class Label;
class Picture;

class CheckBox : public Group {
public:
    CheckBox(const Context& context, std::string name, std::string caption = {});

    bool isSelected() const { return selected; }
    void setSelected(bool on);
    std::function<void()> onChange;   // after a click has turned the check

    void pointerUp(PointF point, bool inside) override;
    bool focusable() const override { return isEnabled(); }
    bool isTarget() const override { return true; }
    std::optional<bool> describeChecked() const override { return selected; }
    std::string describeText() const override;

protected:
    bool capturesPointer() const override { return true; }

private:
    Picture& box;
    Label& caption;
    bool selected = false;
};

} // namespace ui
