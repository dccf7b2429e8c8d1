#include "platform/Runtime.h"

#include "platform/Log.h"

#include <SDL.h>

#include <cstdlib>

namespace platform {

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
    win = std::make_unique<Window>(config.window);
    display = win->display();
    audio = std::make_unique<Audio>();
    audio->setAssetDir(config.window.assetDir);
    store = std::make_unique<LocalStore>(dataFolder);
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
    serviceRefs.reset(new Services{*clock, *wallClock, *timers, completions, display, win->graphics(), *audio, *store,
                                   *credentials, settings, *browser, nullptr, win.get(), config.seed});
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
    const bool open = win->pumpEvents(app);
    timers->runDue();
    if (waitForNetwork && http) http->settle(std::chrono::seconds(2));
    completions.drain();
    app.update();
    app.draw(win->graphics());
    if (!screenshot.empty()) win->graphics().saveScreenshot(screenshot);
    win->graphics().present();
    presented = true;
    if (manual) {
        manual->advanceUpdates(1);
    } else if (!win->accelerated()) {
        // No vsync to pace us: hold the loop near 60 turns a second.
        const Micros frame = 1000000 / 60;
        const Micros now = clock->nowMicros();
        if (now - lastPresent < frame) SDL_Delay(Uint32((frame - (now - lastPresent)) / 1000));
        lastPresent = clock->nowMicros();
    }
    return open && !app.wantsQuit();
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

std::string userDataDir() {
    char* pref = SDL_GetPrefPath("Corvyn", "Quillaby");
    std::string dir = pref ? pref : ".";
    SDL_free(pref);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

} // namespace platform
