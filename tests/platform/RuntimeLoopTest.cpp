// The loop on a desktop: a frame is drawn only when something may have changed (an event, a
// timer, a completion, an application that says it animates); a hidden window draws nothing.
#include "support/Headless.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

using testsupport::HeadlessOptions;
using testsupport::HeadlessRuntime;

// An application that changes nothing by itself: update() is empty, and `moving` alone decides
// what animating() answers. `draws` therefore counts the frames the loop chose to draw.
struct Quiet : platform::AppDelegate {
    bool moving = false;
    int draws = 0;
    void update() override {}
    void draw(platform::Graphics&) override { ++draws; }
    bool animating() const override { return moving; }
};

// SDL copies the event into its queue, so a local is enough. Nothing happens until the next run
// takes it out.
void pushWindowEvent(Uint32 window, SDL_WindowEventID what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = window;
    event.window.event = Uint8(what);
    SDL_PushEvent(&event);
}

// The default options draw on every turn, as the manual clock's test below relies on, so the quiet
// behaviour has to be asked for.
HeadlessOptions drawingOnChange() {
    HeadlessOptions options;
    options.drawOnlyOnChange = true;
    return options;
}

TEST(QuietLoop, OnlyWhatChangesTheStageDrawsAFrame) {
    HeadlessRuntime host(drawingOnChange());
    Quiet app;
    host.run(app, 30);
    EXPECT_EQ(app.draws, 1) << "the first frame, then a quiet second draws nothing";

    auto& services = host.services();
    // The callback is empty on purpose: that a timer ran is reason enough for a frame, whatever it
    // did.
    services.timers.after(100, [] {});
    host.run(app, 30);
    EXPECT_EQ(app.draws, 2) << "a timer's run";

    services.completions.post([] {});
    host.run(app, 30);
    EXPECT_EQ(app.draws, 3) << "a completion";

    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = host.runtime().window().id();
    SDL_PushEvent(&motion);
    host.run(app, 30);
    EXPECT_EQ(app.draws, 4) << "an event";

    app.moving = true;
    host.run(app, 30);
    // 4 frames so far and one for each of the 30 turns make 34.
    EXPECT_EQ(app.draws, 34) << "an animating application draws every turn";
    EXPECT_EQ(host.runtime().framesDrawn(), 34);
}

TEST(QuietLoop, AHiddenWindowDrawsNothingUntilItIsShownAgain) {
    HeadlessRuntime host(drawingOnChange());
    Quiet app;
    // Without the minimising, each turn would draw, so an unchanged count can only come from the
    // hidden window.
    app.moving = true;
    host.run(app, 5);
    const int before = app.draws;
    pushWindowEvent(host.runtime().window().id(), SDL_WINDOWEVENT_MINIMIZED);
    host.run(app, 30);
    EXPECT_EQ(app.draws, before);
    pushWindowEvent(host.runtime().window().id(), SDL_WINDOWEVENT_RESTORED);
    // One turn is enough both to take in the restore event and to draw.
    host.run(app, 1);
    EXPECT_EQ(app.draws, before + 1);
}

TEST(QuietLoop, TheManualClocksRunsStillDrawEveryTurn) {
    HeadlessRuntime host;
    Quiet app;
    host.run(app, 30);
    EXPECT_EQ(app.draws, 30);
}

TEST(TurnTimes, KeepsTheWorkOfEachDrawnTurnOnlyWhenAsked) {
    struct SlowDraw : Quiet {
        // The base call raises the count first, so the delay falls in the second frame, which is
        // times[1] below.
        void draw(platform::Graphics& graphics) override {
            Quiet::draw(graphics);
            if (draws == 2) SDL_Delay(5);
        }
    };
    HeadlessOptions options = drawingOnChange();
    options.timeTurns = true;
    HeadlessRuntime host(options);
    SlowDraw app;
    host.run(app, 10);   // the first frame, then quiet turns that draw nothing
    app.moving = true;
    // The ten turns before gave one frame and these three give one each, hence four entries.
    host.run(app, 3);
    const auto times = host.runtime().turnTimes();
    ASSERT_EQ(times.size(), 4u) << "one a drawn frame";
    // SDL_Delay waits at least the time asked for, so only a lower bound can be checked.
    EXPECT_GE(times[1].micros, 5000) << "the slow draw, in microseconds";
    EXPECT_LT(times[1].presentMicros, times[1].micros) << "the present is a part of the turn";

    HeadlessRuntime untimed;
    untimed.run(app, 3);
    EXPECT_TRUE(untimed.runtime().turnTimes().empty());
}

} // namespace
