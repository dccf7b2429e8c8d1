// The desktop's video player: libmpv, its software render API drawing into the display's texture.
#include "platform/VideoPlayer.h"

#include "platform/LateLibrary.h"
#include "platform/Log.h"

#include <SDL.h>
#include <mpv/client.h>
#include <mpv/render.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <cstring>
#include <utility>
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

class MpvRenderer final : public VideoRenderer {
public:
    MpvRenderer(mpv_handle* player, mpv_render_context* madeContext) : handle(player), context(madeContext) {
        api.mpv_render_context_set_update_callback(context, &MpvRenderer::onUpdate, this);
    }
    ~MpvRenderer() override {
        api.mpv_render_context_set_update_callback(context, nullptr, nullptr);
        api.mpv_render_context_free(context);   // waits for the video thread to let go
    }

    void setSmoothing(bool on) override {
        // libmpv scales each frame to the display's size itself; bilinear is smooth and cheap.
        api.mpv_set_property_string(handle, "sws-scaler", on ? "bilinear" : "point");
        api.mpv_set_property_string(handle, "zimg-scaler", on ? "bilinear" : "point");
    }

    std::optional<std::int64_t> renderDue(Graphics& graphics, const Image& texture, int width, int height) override {
        if (!frameDue.exchange(false)) return std::nullopt;
        if ((api.mpv_render_context_update(context) & MPV_RENDER_UPDATE_FRAME) == 0) return std::nullopt;
        int size[2] = {width, height};
        int dontWait = 0;                     // render the frame due now; never wait for its time
        const bool drawn = graphics.writePixels(texture, [&](void* pixels, int pitch) {
            std::size_t stride = std::size_t(pitch);
            mpv_render_param params[] = {
                {MPV_RENDER_PARAM_SW_SIZE, size},
                {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
                {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                {MPV_RENDER_PARAM_SW_POINTER, pixels},
                {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &dontWait},
                {MPV_RENDER_PARAM_INVALID, nullptr},
            };
            return api.mpv_render_context_render(context, params) >= 0;
        });
        if (!drawn) return std::nullopt;
        return dueSince.load();
    }

private:
    // On libmpv's video thread, when a newer frame is due.
    static void onUpdate(void* self) {
        auto* renderer = static_cast<MpvRenderer*>(self);
        if (!renderer->frameDue.exchange(true)) renderer->dueSince.store(steadyMicros());
    }

    mpv_handle* handle;
    mpv_render_context* context;
    std::atomic<bool> frameDue{false};        // set on the video thread; read and cleared by renderDue
    std::atomic<std::int64_t> dueSince{0};
};

class MpvPlayer final : public VideoPlayer {
public:
    MpvPlayer(mpv_handle* made, std::string assetDir) : handle(made), assets(std::move(assetDir)) {}
    ~MpvPlayer() override {
        api.mpv_terminate_destroy(handle);   // joins libmpv's threads; they stop at once
#ifdef __GLIBC__
        // The decoders' buffers were freed on libmpv's threads, into arenas of their own that
        // glibc keeps for reuse; give them back, or leaving the film keeps them resident.
        malloc_trim(0);
#endif
    }

    bool load(const std::string& path, bool withPicture) override {
        const std::string file = !path.empty() && path.front() == '/' ? path : assets + "/" + path;
        api.mpv_set_property_string(handle, "vid", withPicture ? "auto" : "no");
        const char* command[] = {"loadfile", file.c_str(), "replace", nullptr};
        api.mpv_command_async(handle, 0, command);
        api.mpv_set_property_string(handle, "pause", "no");
        return true;                          // the file opens on libmpv's threads
    }

    void pause() override { api.mpv_set_property_string(handle, "pause", "yes"); }

    bool resume() override {
        api.mpv_set_property_string(handle, "pause", "no");
        return true;
    }

    News poll() override {
        News news;
        for (;;) {
            const mpv_event* event = api.mpv_wait_event(handle, 0);
            if (event->event_id == MPV_EVENT_NONE) break;
            if (event->event_id == MPV_EVENT_END_FILE) {
                const auto* end = static_cast<const mpv_event_end_file*>(event->data);
                if (end->reason == MPV_END_FILE_REASON_ERROR) {
                    logWarning(std::string("playing a video: ") + api.mpv_error_string(end->error));
                    news.end = News::End::Failed;
                } else if (end->reason == MPV_END_FILE_REASON_EOF && news.end == News::End::None) {
                    news.end = News::End::Finished;
                }
            } else if (event->event_id == MPV_EVENT_PROPERTY_CHANGE) {
                const auto* property = static_cast<const mpv_event_property*>(event->data);
                if (event->reply_userdata == observedEof && property->format == MPV_FORMAT_FLAG &&
                    *static_cast<const int*>(property->data) != 0 && news.end == News::End::None) {
                    news.end = News::End::Finished;   // kept open on its last frame
                } else if (event->reply_userdata == observedTime && property->format == MPV_FORMAT_DOUBLE) {
                    news.position = *static_cast<const double*>(property->data);
                }
            }
        }
        return news;
    }

    std::unique_ptr<VideoRenderer> makeRenderer() override {
        mpv_render_context* context = nullptr;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (const int error = api.mpv_render_context_create(&context, handle, params); error < 0) {
            logWarning(std::string("showing a video: ") + api.mpv_error_string(error));
            return nullptr;
        }
        api.mpv_set_property_string(handle, "vid", "auto");
        return std::make_unique<MpvRenderer>(handle, context);
    }

private:
    mpv_handle* handle;
    std::string assets;
};

} // namespace

void VideoPlayer::lastGone() { api.unload(); }

std::unique_ptr<VideoPlayer> VideoPlayer::make(const std::string& assetDir, VideoSound sound) {
#ifdef __GLIBC__
    // libmpv's threads would each take a malloc arena of their own, which glibc keeps after the
    // threads end; sharing the main one lets leaving the film give its memory back.
    mallopt(M_ARENA_MAX, 1);
#endif
    if (!api.load()) return nullptr;
    mpv_handle* h = api.mpv_create();        // refuses a locale whose numbers are not C's (main sets it)
    if (!h) {
        logWarning("making a video stream: libmpv refused");
        return nullptr;
    }
    auto player = std::make_unique<MpvPlayer>(h, assetDir);
    const char* soundOut = sound == VideoSound::Nowhere ? "null" : "pipewire,pulse,alsa";
    const std::pair<const char*, const char*> options[] = {
        {"vo", "libmpv"},
        {"ao", soundOut},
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
    return player;
}

} // namespace platform
