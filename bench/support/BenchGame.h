// The game as the screen benchmarks drive it: a headless runtime with a data folder of its own
// (removed afterwards), the application and the screen driver. The maker of the runtime's
// configuration is handed the data folder.
#pragma once
#include "app/Application.h"
#include "app/ScreenDriver.h"
#include "platform/Runtime.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace benchsupport {

struct BenchGame {
    explicit BenchGame(const std::function<platform::RuntimeConfig(const std::string& dataDir)>& configFor)
        : runtime(configFor(dataDir)) {}
    BenchGame(const BenchGame&) = delete;
    BenchGame& operator=(const BenchGame&) = delete;

    // From the launch picture to the menu, at most 20 s of updates.
    void toMenu() {
        for (int turns = 0; turns < 30 * 20 && driver.viewName() != "MenuView"; ++turns) driver.turn();
    }

    testsupport::TempDir data;              // before the runtime, which is made in it
    std::string dataDir = data.path();
    platform::Runtime runtime;
    app::Application app{runtime.services()};
    app::ScreenDriver driver{runtime, app};
};

// main() of a benchmark of the headless game: SDL's dummy video and audio, then Google Benchmark.
inline int runHeadless(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport
