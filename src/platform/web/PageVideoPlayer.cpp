// The browser's video player: a stream is a <video> element of the page (library.js, page.js)
// playing the film from its own file beside the page, streamed as it plays; the browser decodes
// it, times it and sends its sound out. Shown through the page's video plane (WebVideoPlanes.h):
// it draws nothing into a VideoDisplay, as the plane is always there.
#include "platform/VideoPlayer.h"

#include "platform/web/WebPage.h"
#include "platform/web/WebVideoPlanes.h"

#include <map>

namespace platform {
namespace {

// Each live stream's element, for the plane that shows it; a stream gone has none.
std::map<const VideoStream*, int> elementOf;

int elementFor(const VideoStream* stream) {
    const auto found = elementOf.find(stream);
    return found == elementOf.end() ? 0 : found->second;
}

// qyVideoState's answers.
enum ElementState { elementEnded = 2, elementFailed = 3 };

class PageVideoPlayer final : public VideoPlayer {
public:
    ~PageVideoPlayer() override {
        if (element) qyVideoCommand(element, web::Release);
        elementOf.erase(stream);
    }

    bool load(const std::string& path, bool) override {
        if (element) qyVideoCommand(element, web::Release);
        element = qyVideoPlay(path.c_str());
        elementOf[stream] = element;
        return element != 0;
    }

    void pause() override { qyVideoCommand(element, web::Pause); }

    bool resume() override {
        if (!element) return false;
        qyVideoCommand(element, web::Resume);
        return true;
    }

    News poll() override {
        News news;
        if (!element) return news;
        int positionMs = 0;
        const int state = qyVideoState(element, &positionMs);
        news.position = positionMs / 1000.0;
        if (state == elementEnded) news.end = News::End::Finished;
        if (state == elementFailed) news.end = News::End::Failed;
        return news;
    }

    std::unique_ptr<VideoRenderer> makeRenderer() override { return nullptr; }

private:
    int element = 0;                          // the page's element, 0 before load()
};

} // namespace

std::unique_ptr<VideoPlayer> VideoPlayer::make(const std::string&, VideoSound) {
    return std::make_unique<PageVideoPlayer>();
}

void VideoPlayer::lastGone() {}

namespace web {

PagePlanes::PagePlanes(CompletionQueue& queue, int stageWidth, int stageHeight) : completions(queue), receivers(queue) {
    plane.stageWidth = stageWidth;
    plane.stageHeight = stageHeight;
}

int PagePlanes::subscribe(Report report) {
    const int id = receivers.subscribe(std::move(report));
    receivers.reportTo(id, true);
    return id;
}

void PagePlanes::poll() {
    if (!plane.attached || plane.reported || !plane.renderReport) return;
    const int id = elementFor(plane.attached);
    if (!id || qyVideoFramesShown(id) == 0) return;
    plane.reported = true;
    completions.post([report = plane.renderReport] { report(); });
}

bool PagePlanes::Plane::attach(VideoStream* stream) {
    if (attached && attached != stream && elementFor(attached)) qyVideoShow(elementFor(attached), 0, 0, 0, 0, stageWidth, stageHeight);
    attached = stream;
    reported = false;
    viewport = {};
    return true;
}

void PagePlanes::Plane::setViewport(PlaneRect rect) {
    viewport = rect;
    if (attached && elementFor(attached))
        qyVideoShow(elementFor(attached), rect.x, rect.y, rect.width, rect.height, stageWidth, stageHeight);
}

} // namespace web

} // namespace platform
