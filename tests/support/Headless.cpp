/*
 * Builds a platform runtime from a test's options and runs its loop turn by turn. The options are
 * copied into one configuration, which is complete before it is moved into the Runtime. The
 * default settings send every address to one closed loopback port.
 */
#include "support/Headless.h"

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

platform::Settings unreachableSettings() {
    // Ends with a slash, so the suffixes added below start without one.
    const std::string closed = "http://127.0.0.1:9/";
    platform::Settings settings;
    settings.siteAddress = closed + "lab/brackenfold/quillaby/";
    settings.facebookHomeAddress = closed;
    settings.graphAddress = closed + "graph";
    settings.graphPictureAddress = closed + "graph";
    settings.facebookLoginAddress = closed + "graph";
    settings.adoptionPage = closed + "adopt";
    settings.campaignVideoPage = closed + "video";
    return settings;
}

HeadlessRuntime::HeadlessRuntime(HeadlessOptions options) {
    // A folder named by the caller is used as it is. Otherwise the TempDir stays a member declared
    // before rt, so the runtime is destroyed first.
    if (options.dataDir.empty()) {
        temp = std::make_unique<TempDir>();
        folder = temp->path();
    } else {
        folder = options.dataDir;
    }
    auto config = platform::headlessConfig(options.assetDir, folder, options.dpi, options.stage);
    config.window.platform = options.platform;
    config.recordingBrowser = true;
    config.scriptedVideoPlanes = true;       // no planes until a test makes them available
    config.wallClockMs = options.wallClockMs;
    config.seed = options.seed;
    config.settings = options.settings;
    config.waitForNetwork = options.waitForNetwork;
    config.drawOnlyOnChange = options.drawOnlyOnChange;
    config.window.fullscreen = options.fullscreen;
    config.timeTurns = options.timeTurns;
    rt = std::make_unique<platform::Runtime>(std::move(config));
}

void HeadlessRuntime::run(platform::AppDelegate& app, int turns) {
    for (int i = 0; i < turns; ++i) rt->turn(app);
}

} // namespace testsupport
