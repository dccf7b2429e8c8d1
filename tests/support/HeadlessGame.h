// The whole game in a headless runtime (see Headless.h), as the app's tests and the benchmarks of
// the screens run it.
#pragma once
#include "app/Application.h"
#include "app/ScreenDriver.h"
#include "support/Headless.h"

namespace testsupport {

// The whole game, from the launch picture on, in a headless runtime, with a screen driver.
class HeadlessGame {
public:
    explicit HeadlessGame(HeadlessOptions options = {});
    HeadlessGame(const HeadlessGame&) = delete;
    HeadlessGame& operator=(const HeadlessGame&) = delete;

    HeadlessRuntime& headless() { return host; }
    platform::Services& services() { return host.services(); }
    app::Application& application() { return app; }
    app::ScreenDriver& driver() { return screens; }
    app::Main& main();                            // runs the turns it takes for Main to exist
    void run(int turns = 1) { host.run(app, turns); }
    // Runs until the first screen is shown and every sound file has been read.
    void launch();
    // From the launch picture until the menu is shown and its slide in has ended, at most 20 s of
    // updates (nothing online answers, so nothing waits on it).
    void toMenu();

private:
    HeadlessRuntime host;
    app::Application app;
    app::ScreenDriver screens{host.runtime(), app};
};

} // namespace testsupport
