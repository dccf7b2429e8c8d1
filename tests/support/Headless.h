// Headless test support: a real platform Runtime on SDL's dummy drivers with the software
// renderer, a manual clock, a recording browser, a fixed wall clock and a fresh data folder.
#pragma once
#include "app/Application.h"
#include "platform/Runtime.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

// Every address on a closed loopback port: nothing a test does leaves the machine, and every
// request fails at once as it would with the network down.
platform::Settings unreachableSettings();

struct HeadlessOptions {
    int dpi = 160;
    std::pair<int, int> stage{960, 640};
    platform::PlatformKind platform = platform::PlatformKind::Desktop;
    std::string dataDir;                     // empty: a fresh temporary folder
    std::string assetDir = QUILLABY_ASSET_DIR;
    std::optional<std::uint32_t> seed;
    std::int64_t wallClockMs = 1'800'000'000'000;
    platform::Settings settings = unreachableSettings();
    bool waitForNetwork = false;             // as --script runs: turns wait for HTTP answers
    std::optional<bool> drawOnlyOnChange;
    bool fullscreen = false;                 // as --fullscreen    // unset: the manual clock's default, every turn drawn
};

class HeadlessRuntime {
public:
    explicit HeadlessRuntime(HeadlessOptions options = {});

    platform::Runtime& runtime() { return *rt; }
    platform::Services& services() { return rt->services(); }
    platform::ManualClock& clock() { return *rt->manualClock(); }
    platform::ScriptedVideoPlanes& videoPlanes() { return *rt->scriptedVideoPlanes(); }
    platform::Audio& audio() { return services().audio; }
    const std::string& dataDir() const { return folder; }
    // Runs `turns` turns of the loop (each one update, 1/30 s of the manual clock).
    void run(platform::AppDelegate& app, int turns = 1);

private:
    std::unique_ptr<TempDir> temp;
    std::string folder;
    std::unique_ptr<platform::Runtime> rt;
};

// The whole game, from the launch picture on, in a headless runtime.
class HeadlessGame {
public:
    explicit HeadlessGame(HeadlessOptions options = {});
    HeadlessRuntime& headless() { return host; }
    app::Application& application() { return app; }
    app::Main& main();                            // runs the turns it takes for Main to exist
    void run(int turns = 1) { host.run(app, turns); }
    // Runs until the first screen is shown and every sound file has been read.
    void launch();

private:
    HeadlessRuntime host;
    app::Application app;
};

} // namespace testsupport
