// ScreenHarness: the whole game in a headless runtime, driven through ScreenDriver, with the
// scripted plays and the fake Facebook client installed before the first screen appears.
#pragma once
#include "app/ScreenDriver.h"
#include "support/HeadlessGame.h"
#include "support/ScreenFakes.h"
#include "ui/Navigator.h"
#include "ui/Screen.h"

#include <functional>
#include <memory>
#include <string>

namespace testsupport {

class ScreenHarness {
public:
    // Fakes: scripted plays, the fake Facebook client, an unreachable network and no submissions.
    // Real: the game's own plays, client, reachability and submissions, talking to whatever the
    // settings name.
    enum class Outside { Fakes, Real };

    explicit ScreenHarness(HeadlessOptions options = {}, Outside outside = Outside::Fakes);

    app::Main& main() { return game.main(); }
    app::ScreenDriver& driver() { return drive; }
    PlayLog& plays() { return *playLog; }
    FakeFacebook& facebook() { return *fakeFacebook; }   // Outside::Fakes only
    platform::Services& services() { return game.headless().services(); }
    testsupport::HeadlessRuntime& runtime() { return game.headless(); }

    std::string screen() { return drive.viewName(); }
    std::string state() { return drive.state(); }
    std::string text(const std::string& name);
    bool shown(const std::string& name);
    bool enabled(const std::string& name);
    // Taps and lets a slide started by it run to its end.
    void tapAndSettle(const std::string& name);
    void settle();                              // turns until no slide runs
    void wait(double ms) { drive.wait(ms); }
    // Turns, with a moment of real time between them for loopback servers to answer, until
    // done() holds; false after `seconds` of real time.
    bool until(const std::function<bool()>& done, double seconds = 10);

    // From the launch picture to the menu (Facebook unreachable).
    void toMenu();
    // Straight onto a screen (over the splash screen), without the way through the menu.
    void open(ui::ScreenFactory screen);
    // Straight onto a screen, with the level select below it where the screen returns there.
    void openLevelSelect();
    void openGame(int level, int nutType);      // the loading look is over when it returns
    void winWith(play::Score score);                  // the live play wins on its next update
    void lose();

    void setRecord(int level, int nutType, double value);
    std::optional<double> record(int level, int nutType);

private:
    HeadlessGame game;
    app::ScreenDriver drive;
    std::shared_ptr<PlayLog> playLog = std::make_shared<PlayLog>();
    FakeFacebook* fakeFacebook = nullptr;
};

} // namespace testsupport
