// Audio: sound files and their playback over SDL_mixer. Effects decode on a background thread
// and may overlap freely (many mixer channels); music streams from its file, one track at a time,
// so opening a track is quick and done at once.
// Without an audio device everything stays silent but keeps its bookkeeping, so the game and its
// tests behave the same. Every call is the main thread's (checked); only the loader is not.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class CompletionQueue;

struct SoundData;
using Sound = std::shared_ptr<SoundData>;

// A playback: stopping an idle (default) or finished handle has no effect.
struct Playback {
    int channel = -1;                         // mixer channel of an effect, -1 for music or idle
    std::uint64_t serial = 0;                 // 0 for the idle handle
    bool music = false;
    bool idle() const { return serial == 0; }
};

class Audio {
public:
    struct Event {
        enum class Kind { Started, Stopped } kind;
        std::string address;                  // the address the sound was opened from
        bool music;
        int loops;
    };

    // The audio device opens with the first sound; when it cannot, the object is silent
    // (isOpen() false), never fatal.
    explicit Audio(int effectChannels = 32);
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    bool isOpen() const { return open; }
    // address: a path relative to assetDir, an absolute path or a file:// address.
    // Loading starts at once in the background; a sound that failed to load plays silence.
    Sound openEffect(const std::string& address);
    Sound openMusic(const std::string& address);
    void setAssetDir(std::string dir) { assetDir = std::move(dir); }
    void waitUntilLoaded();                  // for tests and benchmarks
    bool loaded(const Sound& sound) const;   // true when the file decoded into a playable sound

    // Music: plays `plays` times (999 for the game's tracks); any earlier track stops first.
    Playback playMusic(const Sound& sound, int plays);
    Playback playEffect(const Sound& sound);
    void stop(const Playback& playback);
    bool isPlaying(const Playback& playback) const;
    int activeEffects() const;               // effect channels sounding now
    // Once per turn of the loop, main thread: the device is held while nothing sounds or the
    // window is hidden, so SDL's audio thread neither mixes nor feeds the sound server, and it
    // runs again with the next sound (a track held by a hidden window goes on where it was once
    // shown again). Held means the mixer's lock stays with the main thread (a paused SDL 2.26
    // device still hands the server silence); the browser's device is paused instead.
    void pauseWhenSilent(bool windowShown);
    bool devicePaused() const { return paused; }
    bool effectsSounding() const { return activeEffects() > 0; }

    // What was started and stopped, in order; a test-facing recorder that is always on.
    std::vector<Event> history() const;
    void clearHistory();
    // Peak absolute sample of the mixed output since the last call (needs an open device).
    int takeMixPeak();

private:
    std::string resolve(const std::string& address) const;
    Sound openSound(const std::string& address, bool music);
    void record(Event event);

    void ensureDevice();
    void setDevicePaused(bool pause);

    int channels;
    bool deviceTried = false;
    bool audioStarted = false;
    bool open = false;
    std::uint32_t device = 0;                 // SDL's id of the device the mixer opened; 0: unknown
    bool paused = false;
    std::string assetDir;
    std::atomic<std::uint64_t> nextSerial{1};
    std::uint64_t musicSerial = 0;
    std::string musicAddress;
    std::vector<std::uint64_t> channelSerials;
    mutable std::mutex historyMutex;
    std::vector<Event> events;
    // One loader thread decodes sounds in the order they were opened.
    std::mutex loadMutex;
    std::condition_variable loadWake;
    std::vector<Sound> loadQueue;
    std::vector<Sound> decoded;               // the loader's references, dropped on the main thread
    std::size_t loadsPending = 0;
    bool stopping = false;
    std::thread loader;
    void loadLoop();
    // The web's one thread: effects waiting to be decoded, one a turn.
    std::vector<std::weak_ptr<SoundData>> webQueue;
    void decodeNow(SoundData& sound);
    // The web: a browser lets sound start only after the player's first gesture, and says so on
    // its console for an audio context made or resumed before one. Until then the device stays
    // closed, tracks wait to be opened and the music asked for waits to start (and counts as
    // playing, as it will be).
    bool waitingForGesture = false;
    std::vector<std::weak_ptr<SoundData>> waitingTracks;
    struct PendingMusic {
        Sound sound;
        int plays = 0;
    };
    std::optional<PendingMusic> pendingMusic;
    void startAfterGesture();
};

} // namespace platform
