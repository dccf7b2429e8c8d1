// The whole game on a loop that draws only on change: the menu at rest draws nothing, a running
// play every turn.
#include "app/Main.h"
#include "support/ScreenHarness.h"

#include <gtest/gtest.h>

using testsupport::HeadlessOptions;

namespace {

using testsupport::ScreenHarness;

// The whole game with the loop drawing only on change: the menu at rest draws nothing, a
// running play draws every turn, and pausing it lets the loop rest again.
TEST(QuietLoop, TheIdleMenuDrawsNothingOverAQuietSecondWhileARunningPlayDrawsEveryTurn) {
    HeadlessOptions options;
    options.drawOnlyOnChange = true;
    ScreenHarness h(options);
    h.toMenu();
    h.wait(500);
    auto& runtime = h.driver().loopRuntime();
    const auto before = runtime.framesDrawn();
    h.wait(1000);
    EXPECT_EQ(runtime.framesDrawn(), before) << "the menu at rest";

    h.tapAndSettle("playButton");
    h.wait(500);
    const auto settled = runtime.framesDrawn();
    h.wait(1000);
    EXPECT_EQ(runtime.framesDrawn(), settled) << "the level select at rest";

    h.openGame(1, 1);
    const auto playing = runtime.framesDrawn();
    h.wait(1000);
    EXPECT_GE(runtime.framesDrawn() - playing, 29) << "a running play";
    h.driver().tap("pauseButton");
    h.wait(100);
    const auto paused = runtime.framesDrawn();
    h.wait(1000);
    EXPECT_EQ(runtime.framesDrawn(), paused) << "a paused play";
}

} // namespace
