// VideoPlanes: the stage's hardware video planes, which show a stream beneath all of a screen's
// content. Phones may have them; a desktop has none, so there the availability report always
// says "none" and screens show video in a VideoDisplay instead. ScriptedVideoPlanes is the test
// implementation: a test decides when planes come and go and when a plane reports rendering.
//
// Reports are posted to the main thread's completion queue, never delivered inside the call that
// caused them. A receiver guards its callbacks with a Lifeline and unsubscribes before it goes.
#pragma once
#include "platform/CompletionQueue.h"
#include "platform/Subscribers.h"

#include <functional>
#include <optional>

namespace platform {

class VideoStream;

struct PlaneRect {                            // device pixels
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PlaneRect&) const = default;
};

class VideoPlane {
public:
    virtual ~VideoPlane() = default;
    // Shows the stream's picture on the plane (nullptr: nothing). False when the plane refuses.
    virtual bool attach(VideoStream* stream) = 0;
    virtual void setViewport(PlaneRect rect) = 0;
    // Render-state reports: the plane has begun, or changed how it is, showing its stream. One
    // receiver; an empty function ends the reports.
    virtual void onRenderState(std::function<void()> report) = 0;
};

class VideoPlanes {
public:
    using Report = std::function<void(bool available)>;
    virtual ~VideoPlanes() = default;
    // Availability reports: one right after subscribing, then one at every change.
    virtual int subscribe(Report report) = 0;
    virtual void unsubscribe(int subscription) = 0;
    virtual VideoPlane* firstPlane() = 0;     // nullptr when there is none
};

// The desktop: no planes, ever.
class NoVideoPlanes final : public VideoPlanes {
public:
    explicit NoVideoPlanes(CompletionQueue& queue) : receivers(queue) {}
    int subscribe(Report report) override;
    void unsubscribe(int subscription) override { receivers.unsubscribe(subscription); }
    VideoPlane* firstPlane() override { return nullptr; }

private:
    Subscribers<bool> receivers;
};

class ScriptedVideoPlanes final : public VideoPlanes {
public:
    class Plane final : public VideoPlane {
    public:
        bool attach(VideoStream* stream) override;
        void setViewport(PlaneRect rect) override { viewport = rect; }
        void onRenderState(std::function<void()> report) override { renderReport = std::move(report); }

        VideoStream* attached = nullptr;
        int attachCount = 0;                  // streams attached (not counting detaching)
        bool refuseAttach = false;            // attaching fails, as a busy plane's would
        std::optional<PlaneRect> viewport;
        std::function<void()> renderReport;
    };

    explicit ScriptedVideoPlanes(CompletionQueue& queue) : completions(queue), receivers(queue) {}
    int subscribe(Report report) override;
    void unsubscribe(int subscription) override { receivers.unsubscribe(subscription); }
    VideoPlane* firstPlane() override { return available && !planeMissing ? &plane : nullptr; }

    // Changes availability; every subscriber gets a report when it changes (or when `always`).
    void setAvailable(bool now, bool always = false);
    bool isAvailable() const { return available; }
    // The plane reports its render state to its receiver, if it has one.
    void reportRenderState();
    int subscribers() const { return receivers.count(); }

    Plane plane;
    bool planeMissing = false;                // available, but taking the first plane fails

private:
    CompletionQueue& completions;
    Subscribers<bool> receivers;
    bool available = false;
};

} // namespace platform
