// The whole game in a headless runtime (see Headless.h).
#pragma once
#include "app/Application.h"
#include "support/Headless.h"

namespace testsupport {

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
