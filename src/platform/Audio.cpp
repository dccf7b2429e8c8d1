#include "platform/Audio.h"

#include "platform/Contract.h"
#include "platform/LateLibrary.h"
#include "platform/Log.h"

#include <SDL.h>
#include <SDL_mixer.h>

#ifdef __EMSCRIPTEN__
#include "platform/web/WebPage.h"
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// SDL_mixer and the decoders it pulls in (fluidsynth, modplug, opus, ...) take longer to load
// than the launch picture takes to show, so the library is opened with the first sound instead
// of at process start (LateLibrary). Builds that link it statically define QUILLABY_LINKED_MIXER.
struct Mixer {
#define QUILLABY_MIXER_FUNCTIONS(X)                                                                \
    X(Mix_Init) X(Mix_Quit) X(Mix_OpenAudio) X(Mix_CloseAudio) X(Mix_AllocateChannels)             \
    X(Mix_SetPostMix) X(Mix_LoadMUS) X(Mix_FreeMusic) X(Mix_LoadWAV_RW) X(Mix_FreeChunk)           \
    X(Mix_PlayMusic) X(Mix_HaltMusic) X(Mix_PlayingMusic) X(Mix_PlayChannelTimed)                  \
    X(Mix_HaltChannel) X(Mix_Playing)
#ifdef QUILLABY_LINKED_MIXER
    QUILLABY_LINKED_TABLE(QUILLABY_MIXER_FUNCTIONS)
#else
    QUILLABY_LATE_TABLE(QUILLABY_MIXER_FUNCTIONS, "libSDL2_mixer-2.0.so.0")
#endif
};

Mixer mix;

} // namespace

struct SoundData {
    std::string address;
    std::string path;
    bool music = false;
    std::atomic<bool> done{false};
    Mix_Chunk* chunk = nullptr;
    Mix_Music* track = nullptr;
    ~SoundData() {
        if (chunk) mix.Mix_FreeChunk(chunk);
        if (track) mix.Mix_FreeMusic(track);
    }
};

namespace {

std::atomic<int> mixPeak{0};

void measurePeak(void*, Uint8* stream, int length) {
    int peak = mixPeak.load(std::memory_order_relaxed);
    const auto* samples = reinterpret_cast<const Sint16*>(stream);
    for (int i = 0; i < length / 2; ++i) peak = std::max(peak, std::abs(int(samples[i])));
    mixPeak.store(peak, std::memory_order_relaxed);
}

std::string percentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

Audio::Audio(int effectChannels) : channels(effectChannels) {}

// The device opens with the first sound, so the launch picture is not kept waiting for it.
void Audio::ensureDevice() {
    if (deviceTried) return;
#ifdef __EMSCRIPTEN__
    if (qyPageActivated() == 0) {
        waitingForGesture = true;
        return;
    }
#endif
    deviceTried = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        logWarning(std::string("starting audio, staying silent: ") + SDL_GetError());
        return;
    }
    audioStarted = true;
    if (!mix.load()) {
        logWarning(std::string("loading SDL_mixer, staying silent: ") + SDL_GetError());
        return;
    }
    mix.Mix_Init(MIX_INIT_MP3);
    if (mix.Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        logWarning(std::string("opening the audio device, staying silent: ") + SDL_GetError());
        return;
    }
    open = true;
    // SDL_mixer keeps its device's id to itself; it is the one device open and playing now
    // (ids of SDL_OpenAudioDevice start at 2).
    for (SDL_AudioDeviceID id = 2; id < 16 && device == 0; ++id)
        if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING) device = id;
    if (device == 0) logWarning("finding the mixer's audio device: it keeps running while silent");
#ifndef __EMSCRIPTEN__
    // The web build has one thread: its effects decode where they are opened.
    loader = std::thread([this] { loadLoop(); });
#endif
    mix.Mix_AllocateChannels(channels);
    channelSerials.assign(std::size_t(channels), 0);
    mix.Mix_SetPostMix(measurePeak, nullptr);
}

Audio::~Audio() {
    {
        std::lock_guard lock(loadMutex);
        stopping = true;
    }
    loadWake.notify_all();
    // The loader may be freeing a sound, which takes the mixer's lock: let it go first.
    setDevicePaused(false);
    if (loader.joinable()) loader.join();
    if (open) {
        mix.Mix_SetPostMix(nullptr, nullptr);
        mix.Mix_HaltChannel(-1);
        mix.Mix_HaltMusic();
        mix.Mix_CloseAudio();
    }
    if (audioStarted) {
        if (mix.ready) mix.Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

std::string Audio::resolve(const std::string& address) const {
    if (address.rfind("file://", 0) == 0) return percentDecode(address.substr(7));
    if (!address.empty() && address.front() == '/') return address;
    return assetDir.empty() ? address : assetDir + "/" + address;
}

Sound Audio::openEffect(const std::string& address) { return openSound(address, false); }
Sound Audio::openMusic(const std::string& address) { return openSound(address, true); }

Sound Audio::openSound(const std::string& address, bool music) {
    QUILLABY_EXPECT_MAIN_THREAD();
    auto sound = std::make_shared<SoundData>();
    sound->address = address;
    sound->path = resolve(address);
    sound->music = music;
    ensureDevice();
    if (!open && waitingForGesture) {
        if (music) waitingTracks.push_back(sound);
        else webQueue.push_back(sound);
        return sound;
    }
    if (!open) {
        sound->done = true;
        return sound;
    }
    if (music) {
        // A track streams from its file, so opening it only reads its header: done at once, and
        // the menu music can start in the same breath.
        sound->track = mix.Mix_LoadMUS(sound->path.c_str());
        if (!sound->track) logWarning("loading sound " + sound->address + ": " + SDL_GetError());
        sound->done = true;
        return sound;
    }
#ifdef __EMSCRIPTEN__
    // One thread: decoding all the effects at once held the page's start-up for a long task, so
    // each turn decodes one (pauseWhenSilent), and a sound played before its turn decodes then.
    webQueue.push_back(sound);
    return sound;
#endif
    // Decoding takes the mixer's lock too: the device runs while a sound loads.
    setDevicePaused(false);
    {
        std::lock_guard lock(loadMutex);
        loadQueue.push_back(sound);
        ++loadsPending;
    }
    loadWake.notify_all();
    return sound;
}

void Audio::loadLoop() {
    for (;;) {
        Sound sound;
        {
            std::unique_lock lock(loadMutex);
            loadWake.wait(lock, [this] { return stopping || !loadQueue.empty(); });
            if (stopping) return;
            sound = loadQueue.front();
            loadQueue.erase(loadQueue.begin());
        }
        sound->chunk = mix.Mix_LoadWAV_RW(SDL_RWFromFile(sound->path.c_str(), "rb"), 1);
        if (!sound->chunk) logWarning("loading sound " + sound->address + ": " + SDL_GetError());
        sound->done = true;
        {
            std::lock_guard lock(loadMutex);
            --loadsPending;
            // Handed back, so that the last owner of a sound abandoned while it loaded is the main
            // thread: freeing a chunk takes the mixer's lock, which the main thread may be holding.
            decoded.push_back(std::move(sound));
        }
        loadWake.notify_all();
    }
}

void Audio::waitUntilLoaded() {
    QUILLABY_EXPECT_MAIN_THREAD();
    setDevicePaused(false);
    std::unique_lock lock(loadMutex);
    loadWake.wait(lock, [this] { return loadsPending == 0; });
}

bool Audio::loaded(const Sound& sound) const {
    return sound && sound->done && (sound->chunk || sound->track);
}

void Audio::setDevicePaused(bool pause) {
    if (!open || device == 0 || pause == paused) return;
#ifdef __EMSCRIPTEN__
    // The browser's audio context has no thread of ours to stop: a paused device is not called.
    SDL_PauseAudioDevice(device, pause ? 1 : 0);
#else
    // SDL 2.26 hands the sound server silence from a paused device, waking for every buffer. Its
    // audio thread takes the mixer's lock before each buffer, paused or not, so holding the lock
    // stops the thread before it mixes or writes anything: the stream simply runs dry, and the
    // music's place and every loaded sound stay as they are for the release. The lock is
    // recursive, so this thread's own mixer calls go on meanwhile. Taken between two buffers: the
    // last one mixed ended in silence (or the window is hidden), so there is no click.
    if (pause) {
        SDL_LockAudioDevice(device);
    } else {
        SDL_UnlockAudioDevice(device);
    }
#endif
    paused = pause;
}

// Main thread, and only where no loader thread decodes (the web).
void Audio::decodeNow(SoundData& sound) {
    if (sound.done) return;
    sound.chunk = mix.Mix_LoadWAV_RW(SDL_RWFromFile(sound.path.c_str(), "rb"), 1);
    if (!sound.chunk) logWarning("loading sound " + sound.address + ": " + SDL_GetError());
    sound.done = true;
}

void Audio::startAfterGesture() {
    waitingForGesture = false;
    ensureDevice();
    for (const auto& waiting : waitingTracks) {
        const Sound track = waiting.lock();
        if (!track) continue;
        if (open) {
            track->track = mix.Mix_LoadMUS(track->path.c_str());
            if (!track->track) logWarning("loading sound " + track->address + ": " + SDL_GetError());
        }
        track->done = true;
    }
    waitingTracks.clear();
    const auto asked = std::exchange(pendingMusic, std::nullopt);
    if (!open) {
        for (const auto& waiting : webQueue)
            if (const Sound effect = waiting.lock()) effect->done = true;
        webQueue.clear();
        return;
    }
    if (asked && asked->sound->track && mix.Mix_PlayMusic(asked->sound->track, asked->plays) != 0)
        logWarning("playing " + asked->sound->address + ": " + SDL_GetError());
}

void Audio::pauseWhenSilent(bool windowShown) {
    QUILLABY_EXPECT_MAIN_THREAD();
#ifdef __EMSCRIPTEN__
    if (waitingForGesture && qyPageActivated() != 0) startAfterGesture();
#endif
    if (!open) return;
    while (!webQueue.empty()) {   // the web's only: elsewhere the loader decodes
        const Sound next = webQueue.front().lock();
        webQueue.erase(webQueue.begin());
        if (next && !next->done) {
            decodeNow(*next);
            break;
        }
    }
    std::vector<Sound> handedBack;
    bool loading = false;
    {
        std::lock_guard lock(loadMutex);
        handedBack.swap(decoded);
        loading = loadsPending > 0;
    }
    if (loading) return;   // held again once the loader is idle
    const bool sounding = mix.Mix_PlayingMusic() || mix.Mix_Playing(-1) > 0;
    setDevicePaused(!windowShown || !sounding);
}

Playback Audio::playMusic(const Sound& sound, int plays) {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (waitingForGesture && sound && sound->music) {
        pendingMusic = PendingMusic{sound, plays};
        musicSerial = nextSerial++;
        musicAddress = sound->address;
        record({Event::Kind::Started, sound->address, true, plays});
        return {-1, musicSerial, true};
    }
    if (!loaded(sound) || !sound->track) return {};
    setDevicePaused(false);   // before the start, so not a sample of it is lost
    if (mix.Mix_PlayMusic(sound->track, plays) != 0) {
        logWarning("playing " + sound->address + ": " + SDL_GetError());
        return {};
    }
    musicSerial = nextSerial++;
    musicAddress = sound->address;
    record({Event::Kind::Started, sound->address, true, plays});
    return {-1, musicSerial, true};
}

Playback Audio::playEffect(const Sound& sound) {
    QUILLABY_EXPECT_MAIN_THREAD();
#ifdef __EMSCRIPTEN__
    if (sound && !sound->music && open) decodeNow(*sound);
#endif
    if (!loaded(sound) || !sound->chunk) return {};
    setDevicePaused(false);   // before the start, so not a sample of it is lost
    const int channel = mix.Mix_PlayChannelTimed(-1, sound->chunk, 0, -1);
    if (channel < 0) {
        logWarning("playing " + sound->address + ": " + SDL_GetError());
        return {};
    }
    const std::uint64_t serial = nextSerial++;
    if (std::size_t(channel) < channelSerials.size()) channelSerials[std::size_t(channel)] = serial;
    record({Event::Kind::Started, sound->address, false, 1});
    return {channel, serial, false};
}

bool Audio::isPlaying(const Playback& playback) const {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (playback.idle()) return false;
    if (playback.music && pendingMusic && playback.serial == musicSerial) return true;
    if (!open) return false;
    if (playback.music) return playback.serial == musicSerial && mix.Mix_PlayingMusic();
    return std::size_t(playback.channel) < channelSerials.size() &&
           channelSerials[std::size_t(playback.channel)] == playback.serial && mix.Mix_Playing(playback.channel);
}

int Audio::activeEffects() const { return open ? mix.Mix_Playing(-1) : 0; }

void Audio::stop(const Playback& playback) {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (playback.idle()) return;
    if (playback.music) {
        if (playback.serial != musicSerial) return;
        if (open) mix.Mix_HaltMusic();
        pendingMusic.reset();
        musicSerial = 0;
        record({Event::Kind::Stopped, musicAddress, true, 0});
        return;
    }
    if (!isPlaying(playback)) return;
    mix.Mix_HaltChannel(playback.channel);
    channelSerials[std::size_t(playback.channel)] = 0;
    record({Event::Kind::Stopped, "", false, 0});
}

void Audio::record(Event event) {
    std::lock_guard lock(historyMutex);
    events.push_back(std::move(event));
    if (events.size() > 10000) events.erase(events.begin(), events.begin() + 5000);   // bounded for long runs
}

std::vector<Audio::Event> Audio::history() const {
    std::lock_guard lock(historyMutex);
    return events;
}

void Audio::clearHistory() {
    std::lock_guard lock(historyMutex);
    events.clear();
}

int Audio::takeMixPeak() { return mixPeak.exchange(0); }

} // namespace platform
