/*
 * Sends plane reports to subscribers through the completion queue. A posted task carries the
 * subscription's id and looks the receiver up when it runs, so one that has unsubscribed meanwhile
 * is skipped. Tasks also capture this, so the object must still exist when they run.
 */
#include "platform/VideoPlanes.h"

namespace platform {

int NoVideoPlanes::subscribe(Report report) {
    const int id = nextId++;
    receivers.emplace(id, report);
    completions.post([this, id] {
        if (auto found = receivers.find(id); found != receivers.end()) found->second(false);
    });
    return id;
}

bool ScriptedVideoPlanes::Plane::attach(VideoStream* stream) {
    if (refuseAttach) return false;
    attached = stream;
    // A stream, then nullptr, then a stream leaves this at 2.
    if (stream) ++attachCount;
    return true;
}

int ScriptedVideoPlanes::subscribe(Report report) {
    const int id = nextId++;
    receivers.emplace(id, report);
    completions.post([this, id] {
        // Reads available when the task runs, unlike setAvailable's reports, which carry a
        // captured value.
        if (auto found = receivers.find(id); found != receivers.end()) found->second(available);
    });
    return id;
}

void ScriptedVideoPlanes::setAvailable(bool now, bool always) {
    const bool changed = now != available;
    available = now;
    if (!changed && !always) return;
    for (const auto& entry : receivers) {
        const int id = entry.first;
        // The value at the time of the change, as a platform's report would carry it.
        completions.post([this, id, now] {
            if (auto found = receivers.find(id); found != receivers.end()) found->second(now);
        });
    }
}

void ScriptedVideoPlanes::reportRenderState() {
    completions.post([this] {
        if (plane.renderReport) plane.renderReport();
    });
}

} // namespace platform
