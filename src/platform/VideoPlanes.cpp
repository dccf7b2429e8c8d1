/*
 * Tells subscribers whether video planes can be had: one implementation always answers no, the
 * other whatever a test has set.
 */
#include "platform/VideoPlanes.h"

namespace platform {

int NoVideoPlanes::subscribe(Report report) {
    const int id = receivers.subscribe(std::move(report));
    receivers.reportTo(id, false);
    return id;
}

bool ScriptedVideoPlanes::Plane::attach(VideoStream* stream) {
    if (refuseAttach) return false;
    attached = stream;
    if (stream) ++attachCount;
    return true;
}

int ScriptedVideoPlanes::subscribe(Report report) {
    const int id = receivers.subscribe(std::move(report));
    receivers.reportTo(id, available);
    return id;
}

void ScriptedVideoPlanes::setAvailable(bool now, bool always) {
    // Compared before the new value is stored; setting the same value again reports only when
    // always is true.
    const bool changed = now != available;
    available = now;
    // The value at the time of the change, as a platform's report would carry it.
    if (changed || always) receivers.reportToAll(now);
}

void ScriptedVideoPlanes::reportRenderState() {
    completions.post([this] {
        // Looked up when the task runs, so a receiver removed meanwhile is not called.
        if (plane.renderReport) plane.renderReport();
    });
}

} // namespace platform
