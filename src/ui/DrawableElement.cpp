/*
 * Adapts a borrowed Drawable, which works in stage pixels, to a layout that works in layout units.
 * wrap fixes the element's size from the object, drawSelf passes it a pixel corner, and the
 * pointer handlers go through forward, which converts points the other way. With nothing wrapped,
 * drawing and pointer input do nothing.
 */
#include "ui/DrawableElement.h"

#include "platform/Contract.h"

#include <utility>

namespace ui {

DrawableElement::DrawableElement(const ui::Context& context, std::string name)
    : ui::Component(std::move(name)), ui(context) {}

void DrawableElement::wrap(Drawable& wrappedObject) {
    QUILLABY_EXPECT(object == nullptr, "a wrapper holds one object: the one before is unwrapped first");
    object = &wrappedObject;
    // Pixels become layout units here: an object 480 pixels wide at scale 1.5 takes 320 units.
    const float s = float(ui.scale());
    fixedSize = {object->width() / s, object->height() / s};
    setSize(fixedSize.x, fixedSize.y);
}

Drawable* DrawableElement::unwrap() { return std::exchange(object, nullptr); }

void DrawableElement::drawSelf(ui::DrawContext& context) {
    if (!object) return;
    const ui::RectF box = context.toStage(getBounds());
    context.graphics.setClip(box);
    object->drawAt(context.graphics, {box.x, box.y});
    context.graphics.setClip(std::nullopt);
}

void DrawableElement::forward(platform::PointerEvent::Phase phase, ui::PointF point) {
    if (!object) return;
    const ui::RectF box = getBounds();
    const float s = float(ui.scale());
    // A point at x 50 in a box starting at 20 reaches the object as 45 pixels at scale 1.5.
    object->pointer({phase, (point.x - box.x) * s, (point.y - box.y) * s});
}

void DrawableElement::pointerDown(ui::PointF point) {
    if (isEnabled()) forward(platform::PointerEvent::Phase::Down, point);
}

// The inside flag is ignored, so a drag that leaves the box still arrives, with coordinates that
// may be negative or beyond the object's size.
void DrawableElement::pointerMove(ui::PointF point, bool) {
    if (isEnabled()) forward(platform::PointerEvent::Phase::Move, point);
}

void DrawableElement::pointerUp(ui::PointF point, bool) {
    if (isEnabled()) forward(platform::PointerEvent::Phase::Up, point);
}

} // namespace ui
