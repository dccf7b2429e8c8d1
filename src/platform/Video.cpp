/*
 * Keeps the state of each film and carries its newest frame into a texture. A stream passes
 * commands to its player and learns of its progress through poll(), while upload() asks the
 * attached renderer for a due frame. Stream and display point at each other, and whichever goes
 * first clears the other's pointer. Streams count themselves in two counters owned by the Video
 * that made them, so that Video must outlive them.
 */
#include "platform/Video.h"

#include "platform/Contract.h"
#include "platform/VideoPlayer.h"

#include <algorithm>
#include <chrono>

namespace platform {
namespace {

std::int64_t steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// ---- VideoStream

VideoStream::VideoStream(std::unique_ptr<VideoPlayer> madePlayer, std::atomic<int>& playingCount,
                         std::atomic<int>& liveCount)
    : player(std::move(madePlayer)), playing(playingCount), live(liveCount) {
    player->stream = this;
    live.fetch_add(1);
}

VideoStream::~VideoStream() {
    QUILLABY_EXPECT_MAIN_THREAD();
    setPlaying(false);
    if (display) display->unlink();          // the renderer goes before the player it draws from
    player.reset();
    // fetch_sub gives the count before the subtraction, so 1 means this was the last stream; its
    // player is already gone by then.
    if (live.fetch_sub(1) == 1) VideoPlayer::lastGone();
}

void VideoStream::play(const std::string& path) {
    QUILLABY_EXPECT_MAIN_THREAD();
    QUILLABY_EXPECT(!path.empty(), "a film to play");
    // Without a display there is nowhere for the picture to go (a plane shows it by its own
    // means): the film then plays its sound alone.
    broken = !player->load(path, display != nullptr);
    position = 0;
    current = broken ? VideoState::Ended : VideoState::Playing;
    setPlaying(!broken);
}

void VideoStream::pause() {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (current != VideoState::Playing) return;
    player->pause();
    current = VideoState::Paused;
    setPlaying(false);
}

void VideoStream::resume() {
    QUILLABY_EXPECT_MAIN_THREAD();
    // A new stream starts as Paused with nothing loaded; the player then refuses and the state
    // stays as it was.
    if (current != VideoState::Paused || !player->resume()) return;
    current = VideoState::Playing;
    setPlaying(true);
}

void VideoStream::poll() {
    QUILLABY_EXPECT_MAIN_THREAD();
    const VideoPlayer::News news = player->poll();
    if (news.position) position = *news.position;
    if (news.end == VideoPlayer::News::End::None) return;
    // A failure is recorded even after the film has ended, whereas a finish reported then changes
    // nothing.
    if (news.end == VideoPlayer::News::End::Failed) {
        broken = true;
    } else if (current == VideoState::Ended) {
        return;
    }
    current = VideoState::Ended;             // a film that finished stays on its last frame
    setPlaying(false);
}

// Repeated calls with the same value do nothing, so a stream adds at most 1 to the shared count.
void VideoStream::setPlaying(bool now) {
    if (now == countedPlaying) return;
    countedPlaying = now;
    playing.fetch_add(now ? 1 : -1);
}

// ---- VideoDisplay

VideoDisplay::VideoDisplay(Graphics& graphicsRef, int width, int height) : graphics(graphicsRef), w(width), h(height) {}

VideoDisplay::~VideoDisplay() { detach(); }

void VideoDisplay::attach(VideoStream& source) {
    QUILLABY_EXPECT_MAIN_THREAD();
    detach();
    auto made = source.player->makeRenderer();
    if (!made) return;
    if (!texture) texture = graphics.makeStreamingImage(w, h);
    renderer = std::move(made);
    stream = &source;
    source.display = this;
    setSmoothing(smooth);
}

void VideoDisplay::detach() {
    QUILLABY_EXPECT_MAIN_THREAD();
    // Cleared here because unlink() leaves the stream alone: the stream's destructor calls it too.
    if (stream) stream->display = nullptr;
    unlink();
}

void VideoDisplay::unlink() {
    renderer.reset();
    stream = nullptr;
}

void VideoDisplay::setSmoothing(bool on) {
    QUILLABY_EXPECT_MAIN_THREAD();
    smooth = on;
    if (renderer) renderer->setSmoothing(on);
}

bool VideoDisplay::upload() {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (!renderer || !texture) return false;
    const auto dueSince = renderer->renderDue(graphics, *texture, w, h);
    if (!dueSince) return false;
    const std::int64_t late = steadyMicros() - *dueSince;
    lateness.worstMicros = std::max(lateness.worstMicros, late);
    // With the default limit of 33333 microseconds, a wait of 40000 counts as late and one of
    // 20000 does not.
    if (late > lateness.limitMicros) ++lateness.lateFrames;
    // Set only once something has been drawn, so image() stays null until then; detaching keeps
    // the last picture.
    frame = texture;
    ++uploads;
    return true;
}

// ---- Video

Video::Video(std::string assetDir, VideoSound sound) : assets(std::move(assetDir)), route(sound) {}

Video::~Video() = default;

std::unique_ptr<VideoStream> Video::makeStream() {
    QUILLABY_EXPECT_MAIN_THREAD();
    auto player = VideoPlayer::make(assets, route);
    if (!player) return nullptr;
    return std::unique_ptr<VideoStream>(new VideoStream(std::move(player), playing, live));
}

} // namespace platform
