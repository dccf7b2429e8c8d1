/*
 * Lets a display object take part in component layout: it is drawn clipped to the component's
 * bounds and gets pointer events in its own pixels. The object is held by plain pointer from
 * wrap() until unwrap() hands it back; with none held, drawing and input do nothing.
 */
#include "DisplayObjectUIComponent.h"

#include <utility>

DisplayObjectUIComponent::DisplayObjectUIComponent(const ui::Context& context, std::string name)
    : ui::Component(std::move(name)), ui(context) {}

void DisplayObjectUIComponent::wrap(DisplayObject& wrappedObject) {
    object = &wrappedObject;
    const float s = float(ui.scale());
    fixedSize = {object->width() / s, object->height() / s};
    setSize(fixedSize.x, fixedSize.y);
}

DisplayObject* DisplayObjectUIComponent::unwrap() { return std::exchange(object, nullptr); }

void DisplayObjectUIComponent::drawSelf(ui::DrawContext& context) {
    if (!object) return;
    const ui::RectF box = context.toStage(getBounds());
    context.graphics.setClip(box);
    object->drawAt(context.graphics, {box.x, box.y});
    context.graphics.setClip(std::nullopt);
}

void DisplayObjectUIComponent::forward(platform::PointerEvent::Phase phase, ui::PointF point) {
    if (!object) return;
    const ui::RectF box = getBounds();
    const float s = float(ui.scale());
    // Layout units measured from the box become object pixels: at scale 2, a point 10 right of the
    // box's left edge arrives as x = 20.
    object->pointer({phase, (point.x - box.x) * s, (point.y - box.y) * s});
}

void DisplayObjectUIComponent::pointerDown(ui::PointF point) {
    if (isEnabled()) forward(platform::PointerEvent::Phase::Down, point);
}

void DisplayObjectUIComponent::pointerMove(ui::PointF point, bool) {
    if (isEnabled()) forward(platform::PointerEvent::Phase::Move, point);
}

void DisplayObjectUIComponent::pointerUp(ui::PointF point, bool) {
    if (isEnabled()) forward(platform::PointerEvent::Phase::Up, point);
}
