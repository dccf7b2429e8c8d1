/*
 * Turns queued pointer events into per-update state: queue appends, beginUpdate drains from the
 * front until the held state flips, and the edge flags it sets last until its next call.
 */
#include "scene/Pointer.h"

namespace scene {

void Pointer::queue(const platform::PointerEvent& event, double viewScale) {
    pending.push_back({event, viewScale});
}

void Pointer::beginUpdate(const std::function<void(std::int64_t, const platform::PointerEvent&)>& taken,
                          std::int64_t update) {
    pressedNow = false;
    releasedNow = false;
    while (!pending.empty()) {
        Queued next = pending.front();
        pending.pop_front();
        if (taken) taken(update, next.event);
        // Each event carries its own scale: x 300 at scale 2 lands at 150. A Down while held or an
        // Up while released only moves the position.
        position = {next.event.x / next.viewScale, next.event.y / next.viewScale};
        using Phase = platform::PointerEvent::Phase;
        if (next.event.phase == Phase::Down && !down) {
            down = true;
            pressedNow = true;
            break;
        }
        if (next.event.phase == Phase::Up && down) {
            down = false;
            releasedNow = true;
            break;
        }
    }
}

void Pointer::reset() {
    pending.clear();
    down = false;
    pressedNow = false;
    releasedNow = false;
}

} // namespace scene
