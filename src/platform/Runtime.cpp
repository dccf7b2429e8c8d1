#include "platform/Runtime.h"

#include "platform/Log.h"
#include "platform/Stage.h"

#include <SDL.h>

#ifdef __EMSCRIPTEN__
#include "platform/web/WebPage.h"
#include "platform/web/WebVideoPlanes.h"
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace platform {
namespace {
constexpr const char* fullscreenKey = "window_fullscreen";
constexpr double noticeMs = 3000;
} // namespace

RuntimeConfig headlessConfig(std::string assetDir, std::string dataDir, int dpi, std::pair<int, int> stage) {
    RuntimeConfig config;
    config.window.headless = true;
    config.window.dpi = dpi;
    config.window.stage = stage;
    config.window.assetDir = std::move(assetDir);
    config.dataDir = std::move(dataDir);
    config.manualClock = true;
    return config;
}

Runtime::Runtime(RuntimeConfig config) : dataFolder(config.dataDir.empty() ? userDataDir() : config.dataDir) {
#ifdef __EMSCRIPTEN__
    // A page runs on the browser's clock, scripts too: its turns are the animation frames, and it
    // never waits for the network.
    config.manualClock = false;
    config.window.headless = false;
    config.drawOnlyOnChange.reset();
    config.smoothMotion.reset();
#endif
    if (config.window.headless) setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (config.manualClock) {
        auto owned = std::make_unique<ManualClock>();
        manual = owned.get();
        clock = std::move(owned);
    } else {
        clock = std::make_unique<RealClock>();
    }
    if (config.wallClockMs) {
        auto owned = std::make_unique<FixedWallClock>(*config.wallClockMs);
        fixedWall = owned.get();
        wallClock = std::move(owned);
    } else {
        wallClock = std::make_unique<SystemWallClock>();
    }
    timers = std::make_unique<Timers>(*clock);
    drawOnlyOnChange = config.drawOnlyOnChange.value_or(!config.manualClock);
    timeTurns = config.timeTurns;
    if (timeTurns) turnRing.reserve(turnTimeCapacity);
    if (!config.window.headless && config.window.iconPath.empty())
        config.window.iconPath = config.window.assetDir + "/icons/quillaby128.png";
    win = std::make_unique<Window>(config.window);
    completions.setWake(&Window::wake);
    display = win->display();
    audio = std::make_unique<Audio>();
    audio->setAssetDir(config.window.assetDir);
    store = std::make_unique<LocalStore>(dataFolder);
    // The player's last fullscreen choice holds until they change it; --fullscreen wins for one run.
    if (!config.window.fullscreen && store->open().readBool(fullscreenKey).value_or(false)) win->setFullscreen(true);
    win->onFullscreenChanged = [this](bool fullscreen) {
        auto session = store->open();
        session.write(fullscreenKey, fullscreen);
        session.flush();
    };
    credentials = std::make_unique<CredentialStore>(dataFolder);
    settings = std::move(config.settings);
    waitForNetwork = config.waitForNetwork && config.manualClock;
    if (config.recordingBrowser) {
        auto owned = std::make_unique<RecordingBrowser>();
        recorder = owned.get();
        browser = std::move(owned);
    } else {
        browser = std::make_unique<SystemBrowser>();
    }
    // SDL_mixer holds SDL's audio device, so a film's sound goes to the desktop's sound server
    // (Video.h); headless runs and the dummy audio driver send it nowhere.
    const char* audioDriver = std::getenv("SDL_AUDIODRIVER");
    const bool silent = config.window.headless || (audioDriver && std::string(audioDriver) == "dummy");
    player = std::make_unique<Video>(config.window.assetDir, silent ? VideoSound::Nowhere : VideoSound::System);
    if (config.scriptedVideoPlanes) {
        auto owned = std::make_unique<ScriptedVideoPlanes>(completions);
        scriptedPlanes = owned.get();
        planes = std::move(owned);
#ifdef __EMSCRIPTEN__
    } else if (!config.window.headless) {
        planes = std::make_unique<web::PagePlanes>(completions, display.stageWidth, display.stageHeight);
#endif
    } else {
        planes = std::make_unique<NoVideoPlanes>(completions);
    }
#ifdef __EMSCRIPTEN__
    qyStageTaken(display.stageWidth, display.stageHeight);
    display.pointPixels = win->pointPixels();
    display.layoutScale = layoutScaleFor(display.dpi, display.pointPixels, display.stageWidth, display.stageHeight);
#endif
    serviceRefs.reset(new Services{*clock, *wallClock, *timers, completions, display, win->graphics(), *audio, *store,
                                   *credentials, settings, *browser, nullptr, win.get(), config.seed, player.get(),
                                   planes.get(), config.smoothMotion.value_or(!config.manualClock)});
}

Runtime::~Runtime() = default;

bool Runtime::turn(AppDelegate& app, const std::string& screenshot) {
    if (presented && !http) {
        // Networking (libcurl and its TLS set-up, a worker thread) waits until the launch picture
        // is on screen; nothing asks for it before the application object exists.
        httpLibrary = std::make_unique<Http::Library>();
        http = std::make_unique<Http>(completions);
        serviceRefs->http = http.get();
    }
#ifdef __EMSCRIPTEN__
    web::deliverFetches();
    if (auto* page = dynamic_cast<web::PagePlanes*>(planes.get())) page->poll();
    // Held upright the page shows its turn picture over the stage, and the play pauses as it does
    // when the focus goes.
    const bool nowUpright = qyPageUpright() != 0;
    if (nowUpright != upright) {
        upright = nowUpright;
        app.onFocus(!upright);
    }
#endif
#ifdef __EMSCRIPTEN__
    if (const int offered = qyPageStage(); offered > 0) offerStage(offered >> 16, offered & 0xFFFF);
#endif
    takeOfferedStage(app);
#ifdef __EMSCRIPTEN__
    display.pointPixels = win->pointPixels();   // the canvas may have changed size
#endif
    const bool open = win->pumpEvents(app);
    bool changed = win->takeRepaintRequest();
    changed = timers->runDue() || changed;
    if (waitForNetwork && http) http->settle(std::chrono::seconds(2));
    changed = completions.drain() || changed;
    const bool userScreenshot = win->takeScreenshotRequest();
    using Steady = std::chrono::steady_clock;
    // Drawn frames are timed for --turn-times, and in a browser, whose canvas resolution follows them.
    const bool timed = timeTurns || win->scalesDrawing();
    const Steady::time_point started = timed ? Steady::now() : Steady::time_point();
    app.update();
    audio->pauseWhenSilent(win->visible());
    changed = app.takeChanged() || changed;
    const bool animating = app.animating();
    // The turn after the last animating one draws too: what stopped moving (a slide's last step,
    // a play's end) shows where it came to rest.
    const bool cameToRest = std::exchange(wasAnimating, animating) && !animating;
    // A playing film asks for every frame: its pictures change without any event of the loop's.
    const bool filmPlaying = player->playingStreams() > 0;

    bool draw = !drawOnlyOnChange || !presented || changed || animating || cameToRest || filmPlaying || userScreenshot ||
                !screenshot.empty();
    // A hidden or minimised window shows nothing: it is drawn again once it is shown.
    if (drawOnlyOnChange && !win->visible() && screenshot.empty()) draw = false;
    if (draw) {
        app.draw(win->graphics());
        if (userScreenshot) takeUserScreenshot();   // the frame as the player saw it, without the notice
        drawNotice(win->graphics());
        if (!screenshot.empty()) win->graphics().saveScreenshot(screenshot);
        const Steady::time_point drawn = timed ? Steady::now() : Steady::time_point();
        win->graphics().present();
        presented = true;
        ++frames;
        // A turn that wrote a file is not a frame's usual work.
        if (timed && !userScreenshot && screenshot.empty()) {
            const Steady::time_point now = Steady::now();
            const auto micros = [](Steady::duration span) {
                return std::chrono::duration_cast<std::chrono::microseconds>(span).count();
            };
            if (timeTurns) keepTurnTime(micros(now - started), micros(now - drawn));
            win->frameDrawn(double(micros(now - started)) / 1000);
        }
    }
#ifdef __EMSCRIPTEN__
    qyNextTurn();
    return open && !app.wantsQuit();
#endif
    if (manual) {
        // A film plays in real time on libmpv's threads: while one plays, the manual clock does
        // not outrun it, so one update of the game is one thirtieth of a second of the film.
        if (player->playingStreams() > 0) {
            const Micros update = 1000000 / ManualClock::updatesPerSecond;
            const Micros elapsed = Micros(SDL_GetTicks64()) * 1000 - lastTurnRealMicros;
            if (lastTurnRealMicros > 0 && elapsed < update) SDL_Delay(Uint32((update - elapsed) / 1000));
        }
        lastTurnRealMicros = Micros(SDL_GetTicks64()) * 1000;
        manual->advanceUpdates(1);
    } else if (!draw) {
        sleepUntilSomethingHappens(animating);
    } else if (!win->accelerated()) {
        // No vsync to pace us: hold the loop near 60 turns a second.
        const Micros frame = 1000000 / 60;
        const Micros now = clock->nowMicros();
        if (now - lastPresent < frame) SDL_Delay(Uint32((frame - (now - lastPresent)) / 1000));
        lastPresent = clock->nowMicros();
    }
    return open && !app.wantsQuit();
}

void Runtime::offerStage(int width, int height) {
    width = std::clamp(width, smallestStageSide, largestStageSide);
    height = std::clamp(height, smallestStageSide, largestStageSide);
    if (width == display.stageWidth && height == display.stageHeight) offeredStage.reset();
    else offeredStage = {width, height};
}

void Runtime::takeOfferedStage(AppDelegate& app) {
    if (!offeredStage || app.keepsStage()) return;
    const auto [width, height] = *std::exchange(offeredStage, std::nullopt);
    display.stageWidth = width;
    display.stageHeight = height;
    win->setStage(width, height);
#ifdef __EMSCRIPTEN__
    if (auto* page = dynamic_cast<web::PagePlanes*>(planes.get())) page->setStage(width, height);
    qyStageTaken(width, height);
    display.pointPixels = win->pointPixels();
    display.layoutScale = layoutScaleFor(display.dpi, display.pointPixels, width, height);
#endif
}

void Runtime::keepTurnTime(std::int64_t micros, std::int64_t presentMicros) {
    const auto cut = [](std::int64_t value) { return std::int32_t(std::min<std::int64_t>(value, INT32_MAX)); };
    const TurnTime kept{cut(micros), cut(presentMicros)};
    if (turnRing.size() < turnTimeCapacity) turnRing.push_back(kept);
    else turnRing[turnNext] = kept;
    turnNext = (turnNext + 1) % turnTimeCapacity;
#ifdef __EMSCRIPTEN__
    qyTurnTime(double(kept.micros) / 1000, double(kept.presentMicros) / 1000);
#endif
}

std::vector<Runtime::TurnTime> Runtime::turnTimes() const {
    if (turnRing.size() < turnTimeCapacity) return turnRing;
    std::vector<TurnTime> ordered(turnRing.begin() + std::ptrdiff_t(turnNext), turnRing.end());
    ordered.insert(ordered.end(), turnRing.begin(), turnRing.begin() + std::ptrdiff_t(turnNext));
    return ordered;
}

void Runtime::sleepUntilSomethingHappens(bool animating) {
    // Here only when nothing is drawn: the application is quiet, or the window is hidden. Sleep
    // until an event (input, a completion's wake-up) or the next timer; a hidden application
    // that still animates is looked at ten times a second, enough to keep its clock-driven
    // state moving without drawing.
    int timeoutMs = animating ? 100 : -1;
    // An effect still sounding is looked at again shortly, so the device pauses soon after it ends.
    if (audio->effectsSounding()) timeoutMs = timeoutMs < 0 ? 250 : std::min(timeoutMs, 250);
    if (const auto due = timers->nextDue()) {
        const Micros wait = std::max<Micros>(0, *due - clock->nowMicros());
        const int dueMs = int(std::min<Micros>((wait + 999) / 1000, 60 * 60 * 1000));
        timeoutMs = timeoutMs < 0 ? dueMs : std::min(timeoutMs, dueMs);
    }
    if (!completions.empty() || timeoutMs == 0) return;
    win->waitEvent(timeoutMs);
}

void Runtime::takeUserScreenshot() {
    const char* home = std::getenv("HOME");
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::string folder = picturesDir(home ? home : "", configHome ? configHome : "");
    if (folder.empty()) folder = dataFolder;
    const std::time_t seconds = std::time_t(wallClock->nowEpochMs() / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    std::string path = folder + "/quillaby-" + stamp + ".png";
    for (int n = 2; std::filesystem::exists(path) && n < 100; ++n)
        path = folder + "/quillaby-" + stamp + "-" + std::to_string(n) + ".png";
    if (!win->graphics().saveScreenshot(path)) {
        showNotice("Could not save the screenshot");
        return;
    }
    std::string shown = path;
    if (home && *home && shown.rfind(std::string(home) + "/", 0) == 0) shown = "~" + shown.substr(std::string(home).size());
    showNotice("Screenshot saved: " + shown);
}

void Runtime::showNotice(const std::string& text) {
    noticeText = text;
    noticePicture.reset();
    // The timer's run is what draws the stage again without the notice.
    noticeTimer = ScopedTimer(*timers, timers->after(noticeMs, [this] {
        noticeText.clear();
        noticePicture.reset();
    }));
}

void Runtime::drawNotice(Graphics& graphics) {
    if (noticeText.empty()) return;
    const float scale = float(display.scale());
    if (!noticePicture) {
        if (auto font = graphics.loadFont("fonts/Marker.otf", int(std::lround(18 * scale))))
            noticePicture = graphics.makeText(*font, noticeText, Color::rgb(0xFFFFFF));
        if (!noticePicture) return;
    }
    const float w = float(noticePicture->width()), h = float(noticePicture->height());
    const float pad = 8 * scale;
    const float x = (float(graphics.width()) - w) / 2, y = float(graphics.height()) - h - 3 * pad;
    graphics.fillRect({x - pad, y - pad / 2, w + 2 * pad, h + pad}, Color::rgb(0x1E2A1E, 210));
    graphics.drawImage(*noticePicture, {x, y, w, h});
}

int Runtime::run(AppDelegate& app, const LoopOptions& options) {
    for (std::int64_t turns = 0;; ++turns) {
        if (options.beforeTurn) options.beforeTurn();
        const bool last = options.maxTurns && turns + 1 >= *options.maxTurns;
        if (!turn(app, last ? options.screenshot : std::string())) {
            if (!options.screenshot.empty() && !last) win->graphics().saveScreenshot(options.screenshot);
            break;
        }
        if (last) break;
    }
    return 0;
}

std::string executableDir() {
    char* base = SDL_GetBasePath();
    std::string dir = base ? base : "./";
    SDL_free(base);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string defaultAssetDir() {
    namespace fs = std::filesystem;
    const std::string beside = executableDir() + "/assets";
    std::error_code error;
    if (fs::is_directory(beside, error)) return beside;
    const fs::path installed = fs::path(executableDir()).parent_path() / "share" / "quillaby" / "assets";
    return fs::is_directory(installed, error) ? installed.string() : beside;
}

std::string picturesDir(const std::string& home, const std::string& configHome) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (home.empty()) return {};
    // user-dirs.dirs holds lines like XDG_PICTURES_DIR="$HOME/Pictures"; a folder set to $HOME
    // itself means the player turned it off.
    const std::string config = configHome.empty() ? home + "/.config" : configHome;
    std::ifstream dirs(config + "/user-dirs.dirs");
    std::string line, named;
    const std::string key = "XDG_PICTURES_DIR=\"";
    while (std::getline(dirs, line)) {
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        named = line.substr(key.size(), line.size() - key.size() - 1);
        if (named.rfind("$HOME", 0) == 0) named = home + named.substr(5);
    }
    if (!named.empty()) {
        const fs::path folder = fs::path(named).lexically_normal();
        const bool isHome = folder == fs::path(home).lexically_normal() || folder == fs::path(home + "/").lexically_normal();
        if (!isHome && folder.is_absolute() && fs::is_directory(folder, error)) return folder.string();
        if (isHome) return {};
    }
    const std::string pictures = home + "/Pictures";
    return fs::is_directory(pictures, error) ? pictures : std::string();
}

std::string userDataDir() {
    char* pref = SDL_GetPrefPath("Corvyn", "Quillaby");
    std::string dir = pref ? pref : ".";
    SDL_free(pref);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

} // namespace platform
