// The page's video plane: one HTML <video> element over the canvas, placed at the viewport the
// screen sets (stage pixels, turned into the page's own by page.js, which follows the canvas as it
// resizes). Always available; the plane reports its render state once its element begins to play.
#pragma once
#include "platform/Subscribers.h"
#include "platform/VideoPlanes.h"

namespace platform::web {

class PagePlanes final : public VideoPlanes {
public:
    PagePlanes(CompletionQueue& queue, int stageWidth, int stageHeight);
    int subscribe(Report report) override;
    void unsubscribe(int subscription) override { receivers.unsubscribe(subscription); }
    VideoPlane* firstPlane() override { return &plane; }
    // Once a turn: the render-state report when the attached element has begun to show frames.
    void poll();
    void setStage(int width, int height) {
        plane.stageWidth = width;
        plane.stageHeight = height;
    }

private:
    class Plane final : public VideoPlane {
    public:
        bool attach(VideoStream* stream) override;
        void setViewport(PlaneRect rect) override;
        void onRenderState(std::function<void()> report) override { renderReport = std::move(report); }

        VideoStream* attached = nullptr;
        PlaneRect viewport;
        bool reported = false;
        int stageWidth = 0, stageHeight = 0;
        std::function<void()> renderReport;
    };

    CompletionQueue& completions;
    Subscribers<bool> receivers;
    Plane plane;
};

} // namespace platform::web
