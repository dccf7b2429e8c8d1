/*
 * Drives the whole application headlessly for screen tests. The constructor runs the game until
 * its main object exists and, unless the real outside is asked for, swaps in scripted plays and a
 * fake client. The open methods then push a screen directly, while taps and turns go through the
 * driver. Outcomes are requested through the play log, which the scripted play reads on its next
 * update.
 */
#include "support/ScreenHarness.h"

#include "app/Main.h"
#include "platform/Services.h"
#include "views/GameView.h"
#include "views/LevelSelectView.h"
#include "views/Records.h"

#include <chrono>
#include <thread>

namespace testsupport {

ScreenHarness::ScreenHarness(HeadlessOptions options, Outside outside)
    : game(std::move(options)), drive(game.headless().runtime(), game.application()) {
    // Main is made once the launch picture has been drawn, well before the first screen.
    while (!game.application().main()) game.run(1);
    // Main opens the effects; they decode on a loader thread, and a press before its sound is
    // ready plays nothing, however busy the machine.
    game.headless().audio().waitUntilLoaded();
    app::Main& app = *game.application().main();
    // With the real outside the fake client pointer stays null and no scripted play reads the log,
    // so facebook(), winWith() and lose() belong to the fakes.
    if (outside == Outside::Real) return;
    app.gameMaker() = scriptedPlays(playLog);
    auto facebook = std::make_unique<FakeFacebook>();
    // The plain pointer is taken before ownership moves to the application, and is valid for as
    // long as the application keeps this client.
    fakeFacebook = facebook.get();
    app.online().facebook = std::move(facebook);
    app.online().submitScore = [](const online::ScoreSubmission&) {};
    // Facebook cannot be reached from here; say so at once rather than wait for a time-out.
    auto& completions = game.headless().services().completions;
    // Each call makes a new monitor with a single false report, so a later check also finds the
    // network unreachable.
    app.online().makeMonitor = [&completions]() -> std::unique_ptr<online::NetworkMonitor> {
        return std::make_unique<ScriptedMonitor>(completions, std::vector<bool>{false});
    };
}

std::string ScreenHarness::text(const std::string& name) {
    ui::Component* element = drive.find(name);
    // A missing element gives a text such as "(no title)", so a failed comparison names what was
    // not found.
    return element ? element->describeText() : "(no " + name + ")";
}

bool ScreenHarness::shown(const std::string& name) {
    ui::Component* element = drive.find(name);
    return element && drive.screen()->isShown(*element);
}

bool ScreenHarness::enabled(const std::string& name) {
    ui::Component* element = drive.find(name);
    return element && element->isEnabled();
}

// The limit is real time, not game time. The condition is tested before the deadline, so one that
// already holds succeeds even with a limit of zero.
bool ScreenHarness::until(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        drive.turn();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

void ScreenHarness::settle() {
    // At least one turn runs before the check, since a tap's slide may not have begun yet; the
    // main object is fetched anew and tested for null after each turn.
    do drive.turn(); while (drive.main() && drive.main()->navigator().sliding());
}

void ScreenHarness::tapAndSettle(const std::string& name) {
    drive.tap(name);
    settle();
}

void ScreenHarness::toMenu() { game.toMenu(); }

void ScreenHarness::open(ui::ScreenFactory screen) {
    game.launch();
    main().navigator().push(std::move(screen), ui::Transition::none());
    drive.turn();
}

// The factory needs the main object before open() has launched the game; the constructor has
// already waited for it.
void ScreenHarness::openLevelSelect() { open(views::LevelSelectView::factory(main())); }

void ScreenHarness::openGame(int level, int nutType) {
    openLevelSelect();
    const auto& display = services().display;
    views::GameView::Data data{"level" + std::to_string(level), nutType, display.stageWidth, display.stageHeight};
    main().stopMusic();   // as the level select's play button does
    // Pushed over the level select, so the game screen has it to return to. Level 3 travels as
    // "level3".
    main().navigator().push(views::GameView::factory(main(), data), ui::Transition::none());
    drive.wait(views::GameView::loadingMs);
}

// The single turn lets the live play report the win, so a game screen must already be open.
void ScreenHarness::winWith(play::Score score) {
    playLog->winNext = score;
    drive.turn();
}

void ScreenHarness::lose() {
    playLog->loseNext = true;
    drive.turn();
}

// The key comes from the same function that record() uses, so the two agree on where a level and
// nut type are kept.
void ScreenHarness::setRecord(int level, int nutType, double value) {
    auto store = services().store.open();
    store.write(views::recordKey(level, nutType), value);
    store.flush();
}

std::optional<double> ScreenHarness::record(int level, int nutType) {
    auto store = services().store.open();
    return store.readReal(views::recordKey(level, nutType));
}

} // namespace testsupport
