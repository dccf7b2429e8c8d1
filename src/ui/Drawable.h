// Drawable: something a screen shows that is not one of its own elements (the hosted play): it has
// a size and draws itself in stage pixels with its top-left corner where it is told, and it may
// take the pointer. DrawableElement lets one sit in a screen's layout.
#pragma once
#include "platform/Events.h"
#include "platform/Graphics.h"

namespace ui {

class Drawable {
public:
    virtual ~Drawable() = default;
    virtual float width() const = 0;    // stage pixels
    virtual float height() const = 0;
    virtual void drawAt(platform::Graphics& graphics, platform::PointF corner) = 0;
    // Pointer events in stage pixels relative to the object's corner.
    virtual void pointer(const platform::PointerEvent& /*event*/) {}
};

} // namespace ui
