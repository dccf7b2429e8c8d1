// Pointer: the one pointer as the play sees it in each update: just pressed, held, just released,
// and its screen position in view pixels. Events queue between updates; each update takes at most
// one press or release from the queue (with the moves before it), so a press and a release that
// arrive between two updates are still seen in two updates, in order.
#pragma once
#include "platform/Events.h"
#include "scene/Geometry.h"

#include <cstdint>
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
    // Start of update number `update`: takes the next events; `taken`, if set, sees each one.
    void beginUpdate(const std::function<void(std::int64_t, const platform::PointerEvent&)>& taken = {},
                     std::int64_t update = 0);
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
