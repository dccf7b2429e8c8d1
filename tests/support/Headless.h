// Headless test support: a real platform Runtime on SDL's dummy drivers with the software
// renderer, a manual clock, a recording browser, a fixed wall clock and a fresh data folder.
#pragma once
#include "platform/Runtime.h"
#include "support/TempDir.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace testsupport {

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
    bool timeTurns = false;                  // as --turn-times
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

} // namespace testsupport
