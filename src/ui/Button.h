// Button: the screen framework's push button. It keeps the look its skin shows (up, over, down,
// disabled), acts on pointer down (onPress) and on click (onClick), and does nothing while it is
// disabled. What it looks like is left to subclasses (menu::ImageButton).
#pragma once
#include "ui/Component.h"

namespace ui {

class Button : public Component {
public:
    enum class Look { Up, Over, Down, Disabled };

    explicit Button(std::string name = {}) : Component(std::move(name)) {}
    Look getLook() const { return look; }

    void pointerDown(PointF point) override;
    void pointerMove(PointF point, bool inside) override;
    void pointerUp(PointF point, bool inside) override;
    void pointerCancel() override;
    bool focusable() const override { return isEnabled(); }
    bool isTarget() const override { return true; }
    void setHovered(bool over) override;

protected:
    virtual void lookChanged(Look /*now*/) {}
    bool capturesPointer() const override { return true; }
    void enabledChanged() override;

private:
    void setLook(Look now);
    Look look = Look::Up;
    bool held = false;
};

} // namespace ui
