// Video: plays the game's video files, picture and sound. Decoding, timing and sound run beside
// the game (the platform's player, VideoPlayer.h: libmpv's threads on the desktop, the page's
// <video> element in the browser); the main thread only reads the stream's news and uploads the
// newest decoded frame, and never waits for either.
//
// Video makes the streams; a VideoStream plays one file; a VideoDisplay is the display object a
// stream's picture goes to (a texture of a fixed size, drawn by whoever holds it) where the player
// draws into one: the browser's shows its picture on the page's video plane instead. The player's
// library is opened with the first stream, not at process start. Every call is the main
// thread's (checked).
#pragma once
#include "platform/Graphics.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class VideoDisplay;
class VideoPlayer;
class VideoRenderer;

// Where a film's sound goes. SDL_mixer holds SDL's audio device for the game's own sounds, so a
// stream cannot open SDL's output a second time: on a desktop it goes to the sound server
// (PipeWire or PulseAudio) or else to ALSA's default device, which mix it with the game's. In
// the browser the page's element sends it out itself.
enum class VideoSound { System, Nowhere };

enum class VideoState { Playing, Paused, Ended };

class VideoStream {
public:
    ~VideoStream();                           // stops playback, frees the display's link and the player
    VideoStream(const VideoStream&) = delete;
    VideoStream& operator=(const VideoStream&) = delete;

    // Starts the file from its beginning; a path relative to the assets folder or absolute.
    // Returns at once: the file opens beside the game.
    void play(const std::string& path);
    void pause();
    void resume();
    VideoState state() const { return current; }
    bool failed() const { return broken; }   // the file could not be opened or decoded
    // Reads the player's news without waiting; call once a turn.
    void poll();
    double positionSeconds() const { return position; }

private:
    friend class Video;
    friend class VideoDisplay;
    VideoStream(std::unique_ptr<VideoPlayer> player, std::atomic<int>& playingCount, std::atomic<int>& liveCount);
    void setPlaying(bool playing);

    std::unique_ptr<VideoPlayer> player;
    std::atomic<int>& playing;               // the Video's counts of playing and of live streams
    std::atomic<int>& live;
    bool countedPlaying = false;
    VideoState current = VideoState::Paused;
    bool broken = false;
    double position = 0;
    VideoDisplay* display = nullptr;         // borrowed; it unlinks itself when destroyed
};

// A display object: the picture of the stream attached to it, scaled by the player into a texture
// of the display's size (keeping the film's shape), smoothed or not.
class VideoDisplay {
public:
    VideoDisplay(Graphics& graphics, int width, int height);
    ~VideoDisplay();
    VideoDisplay(const VideoDisplay&) = delete;
    VideoDisplay& operator=(const VideoDisplay&) = delete;

    // The stream must outlive the link or unlink itself by being destroyed first; attaching
    // another stream drops the first. A player that draws no pictures into a display (the
    // browser's) leaves it unattached.
    void attach(VideoStream& stream);
    void detach();
    void setSmoothing(bool on);
    bool smoothing() const { return smooth; }
    int width() const { return w; }
    int height() const { return h; }
    // Once a turn: when the player has a newer frame, renders it into the texture (without
    // waiting for the frame's time) and returns true.
    bool upload();
    std::uint64_t framesShown() const { return uploads; }
    // How long frames waited between the player making them due and upload() showing them.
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
    void unlink();                            // the stream is going away

    Graphics& graphics;
    int w, h;
    bool smooth = false;
    VideoStream* stream = nullptr;
    std::unique_ptr<VideoRenderer> renderer;  // the attached stream's player drawing into texture
    ImagePtr texture;                         // made with the first renderer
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

    // A new stream, paused; nullptr when the player's library cannot be opened here (logged).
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
