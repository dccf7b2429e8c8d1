#include "platform/Video.h"

#include "platform/LateLibrary.h"
#include "platform/Log.h"

#include <SDL.h>
#include <mpv/client.h>
#include <mpv/render.h>

#include <chrono>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform {
namespace {

// libmpv brings FFmpeg's libraries and some sixty more; they load with the first stream, when the
// player opens the film, not at process start. Builds that link libmpv define QUILLABY_LINKED_MPV.
struct MpvApi {
#define QUILLABY_MPV_FUNCTIONS(X) \
    X(mpv_create) \
    X(mpv_initialize) \
    X(mpv_terminate_destroy) \
    X(mpv_set_option_string) \
    X(mpv_set_property_string) \
    X(mpv_get_property) \
    X(mpv_observe_property) \
    X(mpv_command_async) \
    X(mpv_wait_event) \
    X(mpv_error_string) \
    X(mpv_render_context_create) \
    X(mpv_render_context_set_update_callback) \
    X(mpv_render_context_update) \
    X(mpv_render_context_render) \
    X(mpv_render_context_free)
    // libmpv and the seventy libraries it brings keep some 40 MB resident (their relocated data
    // and the pages they touched): with no stream left they are unloaded, and opened again with
    // the next one.
#ifdef QUILLABY_LINKED_MPV
    QUILLABY_LINKED_TABLE(QUILLABY_MPV_FUNCTIONS)
#else
    QUILLABY_LATE_TABLE(QUILLABY_MPV_FUNCTIONS, "libmpv.so.2")
#endif
};

MpvApi api;

enum Observed : std::uint64_t { observedEof = 1, observedTime = 2 };

std::int64_t steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

struct VideoStream::Handle {
    mpv_handle* handle = nullptr;
    ~Handle() {
        if (!handle) return;
        api.mpv_terminate_destroy(handle);   // joins libmpv's threads; they stop at once
#ifdef __GLIBC__
        // The decoders' buffers were freed on libmpv's threads, into arenas of their own that
        // glibc keeps for reuse; give them back, or leaving the film keeps them resident.
        malloc_trim(0);
#endif
    }
};

struct VideoDisplay::Renderer {
    mpv_render_context* context = nullptr;
    // Set on libmpv's video thread when a newer frame is due; read and cleared by upload().
    std::atomic<bool> frameDue{false};
    std::atomic<std::int64_t> dueSince{0};   // steady microseconds, for the lateness figures
    ~Renderer() {
        if (context) api.mpv_render_context_free(context);   // waits for the video thread to let go
    }
    static void onUpdate(void* self) {
        auto* renderer = static_cast<Renderer*>(self);
        if (!renderer->frameDue.exchange(true)) renderer->dueSince.store(steadyMicros());
    }
};

// ---- VideoStream

VideoStream::VideoStream(std::unique_ptr<Handle> handle, std::string assetDir, std::atomic<int>& playingCount,
                         std::atomic<int>& liveCount)
    : mpv(std::move(handle)), assets(std::move(assetDir)), playing(playingCount), live(liveCount) {
    live.fetch_add(1);
}

VideoStream::~VideoStream() {
    setPlaying(false);
    if (display) display->unlink();          // the render context goes before the handle
    mpv.reset();
    if (live.fetch_sub(1) == 1) api.unload();
}

void VideoStream::play(const std::string& path) {
    const std::string file = !path.empty() && path.front() == '/' ? path : assets + "/" + path;
    // Without a display there is nowhere for the picture to go (a plane shows it by its own
    // means): the film then plays its sound alone.
    api.mpv_set_property_string(mpv->handle, "vid", display ? "auto" : "no");
    const char* command[] = {"loadfile", file.c_str(), "replace", nullptr};
    api.mpv_command_async(mpv->handle, 0, command);
    api.mpv_set_property_string(mpv->handle, "pause", "no");
    broken = false;
    position = 0;
    current = VideoState::Playing;
    setPlaying(true);
}

void VideoStream::pause() {
    api.mpv_set_property_string(mpv->handle, "pause", "yes");
    if (current == VideoState::Playing) current = VideoState::Paused;
    setPlaying(false);
}

void VideoStream::resume() {
    if (current != VideoState::Paused) return;
    api.mpv_set_property_string(mpv->handle, "pause", "no");
    current = VideoState::Playing;
    setPlaying(true);
}

void VideoStream::poll() {
    for (;;) {
        const mpv_event* event = api.mpv_wait_event(mpv->handle, 0);
        if (event->event_id == MPV_EVENT_NONE) break;
        if (event->event_id == MPV_EVENT_END_FILE) {
            const auto* end = static_cast<const mpv_event_end_file*>(event->data);
            if (end->reason == MPV_END_FILE_REASON_ERROR || end->reason == MPV_END_FILE_REASON_EOF) {
                if (end->reason == MPV_END_FILE_REASON_ERROR) {
                    logWarning(std::string("playing a video: ") + api.mpv_error_string(end->error));
                    broken = true;
                }
                current = VideoState::Ended;
                setPlaying(false);
            }
        } else if (event->event_id == MPV_EVENT_PROPERTY_CHANGE) {
            const auto* property = static_cast<const mpv_event_property*>(event->data);
            if (event->reply_userdata == observedEof && property->format == MPV_FORMAT_FLAG &&
                *static_cast<const int*>(property->data) != 0 && current == VideoState::Playing) {
                current = VideoState::Ended;  // kept open on its last frame
                setPlaying(false);
            } else if (event->reply_userdata == observedTime && property->format == MPV_FORMAT_DOUBLE) {
                position = *static_cast<const double*>(property->data);
            }
        }
    }
}

void VideoStream::setPlaying(bool now) {
    if (now == countedPlaying) return;
    countedPlaying = now;
    playing.fetch_add(now ? 1 : -1);
}

// ---- VideoDisplay

VideoDisplay::VideoDisplay(Graphics& graphicsRef, int width, int height)
    : graphics(graphicsRef), w(width), h(height), texture(graphicsRef.makeStreamingImage(width, height)) {}

VideoDisplay::~VideoDisplay() { detach(); }

void VideoDisplay::attach(VideoStream& source) {
    detach();
    auto made = std::make_unique<Renderer>();
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (const int error = api.mpv_render_context_create(&made->context, source.mpv->handle, params); error < 0) {
        logWarning(std::string("showing a video: ") + api.mpv_error_string(error));
        made->context = nullptr;
        return;
    }
    api.mpv_render_context_set_update_callback(made->context, &Renderer::onUpdate, made.get());
    renderer = std::move(made);
    stream = &source;
    source.display = this;
    api.mpv_set_property_string(source.mpv->handle, "vid", "auto");
    setSmoothing(smooth);
}

void VideoDisplay::detach() {
    if (stream) stream->display = nullptr;
    unlink();
}

void VideoDisplay::unlink() {
    if (renderer) api.mpv_render_context_set_update_callback(renderer->context, nullptr, nullptr);
    renderer.reset();
    stream = nullptr;
}

void VideoDisplay::setSmoothing(bool on) {
    smooth = on;
    if (!stream) return;
    // libmpv scales each frame to the display's size itself; bilinear is smooth and cheap.
    api.mpv_set_property_string(stream->mpv->handle, "sws-scaler", on ? "bilinear" : "point");
    api.mpv_set_property_string(stream->mpv->handle, "zimg-scaler", on ? "bilinear" : "point");
}

bool VideoDisplay::upload() {
    if (!renderer || !texture || !renderer->frameDue.exchange(false)) return false;
    if ((api.mpv_render_context_update(renderer->context) & MPV_RENDER_UPDATE_FRAME) == 0) return false;
    int size[2] = {w, h};
    int dontWait = 0;                         // render the frame due now; never wait for its time
    const bool drawn = graphics.writePixels(*texture, [&](void* pixels, int pitch) {
        std::size_t stride = std::size_t(pitch);
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_SW_SIZE, size},
            {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
            {MPV_RENDER_PARAM_SW_STRIDE, &stride},
            {MPV_RENDER_PARAM_SW_POINTER, pixels},
            {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &dontWait},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        return api.mpv_render_context_render(renderer->context, params) >= 0;
    });
    if (!drawn) return false;
    const std::int64_t late = steadyMicros() - renderer->dueSince.load();
    lateness.worstMicros = std::max(lateness.worstMicros, late);
    if (late > lateness.limitMicros) ++lateness.lateFrames;
    frame = texture;
    ++uploads;
    return true;
}

// ---- Video

Video::Video(std::string assetDir, VideoSound sound) : assets(std::move(assetDir)), route(sound) {}

Video::~Video() = default;

std::unique_ptr<VideoStream> Video::makeStream() {
#ifdef __GLIBC__
    // libmpv's threads would each take a malloc arena of their own, which glibc keeps after the
    // threads end; sharing the main one lets leaving the film give its memory back.
    mallopt(M_ARENA_MAX, 1);
#endif
    if (!api.load()) return nullptr;
    auto handle = std::make_unique<VideoStream::Handle>();
    handle->handle = api.mpv_create();       // refuses a locale whose numbers are not C's (main sets it)
    if (!handle->handle) {
        logWarning("making a video stream: libmpv refused");
        return nullptr;
    }
    mpv_handle* h = handle->handle;
    const char* sound = route == VideoSound::Nowhere ? "null" : "pipewire,pulse,alsa";
    const std::pair<const char*, const char*> options[] = {
        {"vo", "libmpv"},
        {"ao", sound},
        {"audio-client-name", "Quillaby"},
        {"hwdec", "no"},
        // A film the size of ours decodes easily on two threads; each more holds frames of its own.
        {"vd-lavc-threads", "2"},
        {"keep-open", "yes"},                 // the last frame stays when the film ends
        {"idle", "yes"},
        {"terminal", "no"},
        {"input-default-bindings", "no"},
        // No scripts, not even the built-in ones: each runs on a thread of its own that may still be
        // finishing when the handle is gone, and the library is closed after the last stream.
        {"load-scripts", "no"},
        {"osc", "no"},
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
        {"load-auto-profiles", "no"},
        {"ytdl", "no"},
        {"sub-auto", "no"},
        {"audio-display", "no"},
        {"pause", "yes"},
    };
    for (const auto& [name, value] : options)
        if (const int error = api.mpv_set_option_string(h, name, value); error < 0)
            logWarning(std::string("setting libmpv's ") + name + ": " + api.mpv_error_string(error));
    if (const int error = api.mpv_initialize(h); error < 0) {
        logWarning(std::string("starting libmpv: ") + api.mpv_error_string(error));
        return nullptr;
    }
    api.mpv_observe_property(h, observedEof, "eof-reached", MPV_FORMAT_FLAG);
    api.mpv_observe_property(h, observedTime, "time-pos", MPV_FORMAT_DOUBLE);
    return std::unique_ptr<VideoStream>(new VideoStream(std::move(handle), assets, playing, live));
}

} // namespace platform
