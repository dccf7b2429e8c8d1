// Pointer: the one pointer as the play sees it in each update: just pressed, held, just released,
// and its screen position in view pixels. Events queue between updates; each update takes at most
// one press or release from the queue (with the moves before it), so a press and a release that
// arrive between two updates are still seen in two updates, in order.
#pragma once
#include "platform/Events.h"
#include "scene/Geometry.h"

#include <deque>
#include <functional>

namespace scene {

class Pointer {
public:
    bool justPressed() const { return pressedNow; }
    bool pressed() const { return down; }
    bool justReleased() const { return releasedNow; }
    Vec2 screen() const { return position; }

    // Stage pixels; `viewScale` is stage pixels per view pixel.
    void queue(const platform::PointerEvent& event, double viewScale);
    // Start of an update: takes the next events; `taken` sees each event taken (for recording).
    void beginUpdate(const std::function<void(const platform::PointerEvent&)>& taken);
    void reset();
    bool idle() const { return pending.empty(); }

private:
    struct Queued {
        platform::PointerEvent event;
        double viewScale;
    };
    std::deque<Queued> pending;
    Vec2 position;
    bool down = false;
    bool pressedNow = false;
    bool releasedNow = false;
};

} // namespace scene
