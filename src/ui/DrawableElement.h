// DrawableElement: a layout element that wraps one plain display object so that it can
// sit in a screen's layout. It takes the object's width and height at the moment of wrapping as
// its own fixed size, draws the object in its box and hands it the pointer. The object is
// borrowed: its owner takes it out (unwrap) before letting it go.
#pragma once
#include "ui/Component.h"
#include "ui/Context.h"
#include "ui/Drawable.h"

namespace ui {

class DrawableElement : public ui::Component {
public:
    explicit DrawableElement(const ui::Context& context, std::string name = {});

    void wrap(Drawable& object);
    Drawable* unwrap();          // hands back the object, leaving the wrapper empty
    Drawable* wrapped() const { return object; }

    void pointerDown(ui::PointF point) override;
    void pointerMove(ui::PointF point, bool inside) override;
    void pointerUp(ui::PointF point, bool inside) override;

protected:
    ui::PointF measure(const std::string&) override { return fixedSize; }
    void drawSelf(ui::DrawContext& context) override;
    bool capturesPointer() const override { return object != nullptr; }

private:
    void forward(platform::PointerEvent::Phase phase, ui::PointF point);

    const ui::Context& ui;
    Drawable* object = nullptr;
    ui::PointF fixedSize{0, 0};  // layout units, fixed when wrapping
};

} // namespace ui
