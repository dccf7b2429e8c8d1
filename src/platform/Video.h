// Video: plays local video files through libmpv, picture and sound. Decoding, timing and sound
// run on libmpv's own threads; the main thread only reads the stream's events and uploads the
// newest decoded frame, and never waits for either.
//
// Video makes the streams; a VideoStream plays one file; a VideoDisplay is the display object a
// stream's picture goes to (a texture of a fixed size, drawn by whoever holds it). libmpv and the
// decoders it brings are opened with the first stream, not at process start. Main thread only.
#pragma once
#include "platform/Graphics.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class VideoDisplay;

// Where a film's sound goes. SDL_mixer holds SDL's audio device for the game's own sounds, so a
// stream cannot open SDL's output a second time: on a desktop it goes to the sound server
// (PipeWire or PulseAudio) or else to ALSA's default device, which mix it with the game's.
enum class VideoSound { System, Nowhere };

enum class VideoState { Playing, Paused, Ended };

class VideoStream {
public:
    ~VideoStream();                           // stops playback, frees the display's link, joins libmpv
    VideoStream(const VideoStream&) = delete;
    VideoStream& operator=(const VideoStream&) = delete;

    // Starts the file from its beginning; a path relative to the assets folder or absolute.
    // Returns at once: the file opens on libmpv's threads.
    void play(const std::string& path);
    void pause();
    void resume();
    VideoState state() const { return current; }
    bool failed() const { return broken; }   // the file could not be opened or decoded
    // Reads libmpv's pending events without waiting; call once a turn.
    void poll();
    double positionSeconds() const { return position; }

private:
    friend class Video;
    friend class VideoDisplay;
    struct Handle;
    VideoStream(std::unique_ptr<Handle> handle, std::string assetDir, std::atomic<int>& playingCount,
                std::atomic<int>& liveCount);
    void setPlaying(bool playing);

    std::unique_ptr<Handle> mpv;
    std::string assets;
    std::atomic<int>& playing;               // the Video's counts of playing and of live streams
    std::atomic<int>& live;
    bool countedPlaying = false;
    VideoState current = VideoState::Paused;
    bool broken = false;
    double position = 0;
    VideoDisplay* display = nullptr;         // borrowed; it unlinks itself when destroyed
};

// A display object: the picture of the stream attached to it, scaled by libmpv into a texture of
// the display's size (keeping the film's shape), smoothed or not.
class VideoDisplay {
public:
    VideoDisplay(Graphics& graphics, int width, int height);
    ~VideoDisplay();
    VideoDisplay(const VideoDisplay&) = delete;
    VideoDisplay& operator=(const VideoDisplay&) = delete;

    // The stream must outlive the link or unlink itself by being destroyed first; attaching
    // another stream drops the first.
    void attach(VideoStream& stream);
    void detach();
    void setSmoothing(bool on);
    bool smoothing() const { return smooth; }
    int width() const { return w; }
    int height() const { return h; }
    // Main thread, once a turn: when libmpv has a newer frame, renders it into the texture
    // (without waiting for the frame's time) and returns true.
    bool upload();
    std::uint64_t framesShown() const { return uploads; }
    // How long frames waited between libmpv making them due and upload() showing them.
    struct Lateness {
        std::int64_t limitMicros = 1000000 / 30;   // one update of the game
        std::int64_t worstMicros = 0;
        std::uint64_t lateFrames = 0;              // frames that waited longer than the limit
    };
    const Lateness& frameLateness() const { return lateness; }
    // The newest frame; nullptr before the first.
    const ImagePtr& image() const { return frame; }

private:
    friend class VideoStream;
    struct Renderer;
    void unlink();                            // the stream is going away

    Graphics& graphics;
    int w, h;
    bool smooth = false;
    VideoStream* stream = nullptr;
    std::unique_ptr<Renderer> renderer;       // libmpv's render context on the stream's handle
    ImagePtr texture;
    ImagePtr frame;
    std::uint64_t uploads = 0;
    Lateness lateness;
};

class Video {
public:
    Video(std::string assetDir, VideoSound sound);
    ~Video();
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;

    // A new stream, paused; nullptr when libmpv cannot be opened here (logged).
    std::unique_ptr<VideoStream> makeStream();
    VideoSound sound() const { return route; }
    // Streams playing now. While one plays the loop keeps drawing every turn, and a manual clock
    // keeps pace with real time (the film runs on real time).
    int playingStreams() const { return playing.load(); }
    int liveStreams() const { return live.load(); }   // made and not yet destroyed

private:
    std::string assets;
    VideoSound route;
    std::atomic<int> playing{0};
    std::atomic<int> live{0};
};

} // namespace platform
