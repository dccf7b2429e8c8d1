// Video in the browser: a stream is a <video> element of the page (library.js, page.js) playing the
// film from its own file beside the page, streamed as it plays; the browser decodes it, times it and
// sends its sound out. Shown through the page's video plane (WebVideoPlanes.h); a VideoDisplay has
// no pictures here, as the plane is always there.
#include "platform/Video.h"

#include "platform/web/WebPage.h"
#include "platform/web/WebVideoPlanes.h"

#include <map>

namespace platform {

// The id is also 0 after a play() the page refused, so every command to the page is guarded by it
// or by the stream's state.
struct VideoStream::Handle {
    int id = 0;                               // the page's element, 0 before play()
};

struct VideoDisplay::Renderer {};

namespace {

// Each live stream's element, for the plane that shows it.
std::map<const VideoStream*, int> elementOf;

// Gives 0 for a stream that has not played or is already destroyed. The pointer serves only as a
// key and is never followed, so a plane may still ask about a stream that is gone.
int elementFor(const VideoStream* stream) {
    const auto found = elementOf.find(stream);
    return found == elementOf.end() ? 0 : found->second;
}

} // namespace

// Both counters are shared with the Video that makes the stream and must outlive it. live counts
// the stream from here to its destructor, playing only while it runs.
VideoStream::VideoStream(std::unique_ptr<Handle> handle, std::string assetDir, std::atomic<int>& playingCount,
                         std::atomic<int>& liveCount)
    : mpv(std::move(handle)), assets(std::move(assetDir)), playing(playingCount), live(liveCount) {
    live.fetch_add(1);
}

// Leaves the playing count first, then clears the display's pointer to this stream, which would
// otherwise dangle, and frees the page's element.
VideoStream::~VideoStream() {
    setPlaying(false);
    if (display) display->unlink();
    if (mpv->id) qyVideoCommand(mpv->id, web::Release);
    elementOf.erase(this);
    live.fetch_sub(1);
}

// Playing again releases the previous element first. If the page gives no element (0), the stream
// is broken and Ended at once, so whoever waits for its end is not left waiting.
void VideoStream::play(const std::string& path) {
    if (mpv->id) qyVideoCommand(mpv->id, web::Release);
    mpv->id = qyVideoPlay(path.c_str());
    elementOf[this] = mpv->id;
    broken = mpv->id == 0;
    position = 0;
    current = broken ? VideoState::Ended : VideoState::Playing;
    setPlaying(!broken);
}

void VideoStream::pause() {
    if (current != VideoState::Playing) return;
    qyVideoCommand(mpv->id, web::Pause);
    current = VideoState::Paused;
    setPlaying(false);
}

void VideoStream::resume() {
    if (current != VideoState::Paused || !mpv->id) return;
    qyVideoCommand(mpv->id, web::Resume);
    current = VideoState::Playing;
    setPlaying(true);
}

// State 2 ends the stream normally and 3 ends it as broken. Ended is entered once, though the
// position is still read afterwards; 1500 ms reads as 1.5.
void VideoStream::poll() {
    if (!mpv->id) return;
    int positionMs = 0;
    const int state = qyVideoState(mpv->id, &positionMs);
    position = positionMs / 1000.0;
    if ((state == 2 || state == 3) && current != VideoState::Ended) {
        broken = state == 3;
        current = VideoState::Ended;
        setPlaying(false);
    }
}

// countedPlaying remembers whether this stream is in the shared count, so repeated calls with the
// same value cannot count it twice.
void VideoStream::setPlaying(bool now) {
    if (now == countedPlaying) return;
    countedPlaying = now;
    playing.fetch_add(now ? 1 : -1);
}

VideoDisplay::VideoDisplay(Graphics& graphicsRef, int width, int height) : graphics(graphicsRef), w(width), h(height) {}
VideoDisplay::~VideoDisplay() { detach(); }

void VideoDisplay::attach(VideoStream& source) {
    detach();
    stream = &source;
    source.display = this;
}

// Stream and display point at each other, so both ends are cleared together.
void VideoDisplay::detach() {
    if (stream) stream->display = nullptr;
    stream = nullptr;
}

// Called by the stream's destructor, so only this side needs clearing.
void VideoDisplay::unlink() { stream = nullptr; }
void VideoDisplay::setSmoothing(bool on) { smooth = on; }
bool VideoDisplay::upload() { return false; }

Video::Video(std::string assetDir, VideoSound sound) : assets(std::move(assetDir)), route(sound) {}
Video::~Video() = default;

// The stream refers to this Video's own counters, so the Video has to live longer than its
// streams.
std::unique_ptr<VideoStream> Video::makeStream() {
    return std::unique_ptr<VideoStream>(new VideoStream(std::make_unique<VideoStream::Handle>(), assets, playing, live));
}

namespace web {

PagePlanes::PagePlanes(CompletionQueue& queue, int stageWidth, int stageHeight) : completions(queue) {
    plane.stageWidth = stageWidth;
    plane.stageHeight = stageHeight;
}

// The answer is posted, not given inside the call, so the caller has its id first. The receiver is
// looked up again when the post runs, in case it has been removed by then.
int PagePlanes::subscribe(Report report) {
    const int id = nextId++;
    receivers.emplace(id, report);
    completions.post([this, id] {
        if (auto found = receivers.find(id); found != receivers.end()) found->second(true);
    });
    return id;
}

// Reports once per attached stream, when the page has shown its first frame. Until then each poll
// asks again.
void PagePlanes::poll() {
    if (!plane.attached || plane.reported || !plane.renderReport) return;
    const int id = elementFor(plane.attached);
    if (!id || qyVideoFramesShown(id) == 0) return;
    plane.reported = true;
    completions.post([report = plane.renderReport] { report(); });
}

bool PagePlanes::Plane::attach(VideoStream* stream) {
    // An empty rectangle takes the previous stream's picture off the page before the new one moves
    // in.
    if (attached && attached != stream && elementFor(attached)) qyVideoShow(elementFor(attached), 0, 0, 0, 0, stageWidth, stageHeight);
    attached = stream;
    // Lets poll report the new stream's first frame, even when the same stream is attached again.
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
