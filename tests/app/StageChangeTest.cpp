// The stage follows the screen between plays (as the page in a browser offers each new size):
// a screen shown then lays out on the new stage as if it had been made there, while a play (and
// a watched play, a film) keeps the stage it began on, drawn scaled, until its screen goes.
#include "app/Main.h"
#include "support/ScreenHarness.h"
#include "views/LevelSelectView.h"
#include "views/WatchView.h"

#include <gtest/gtest.h>

namespace {

using testsupport::HeadlessOptions;
using testsupport::ScreenHarness;

HeadlessOptions onStage(int width, int height) {
    HeadlessOptions options;
    options.stage = {width, height};
    return options;
}

std::pair<int, int> stageOf(ScreenHarness& h) {
    return {h.services().display.stageWidth, h.services().display.stageHeight};
}

ui::RectF boundsOf(ScreenHarness& h, const std::string& name) {
    h.driver().screen()->layout();
    return h.driver().find(name)->getBounds();
}

} // namespace

TEST(StageChange, AScreenShownLaysOutOnTheNewStageAsIfMadeThere) {
    ScreenHarness made(onStage(1280, 720));
    made.toMenu();
    ScreenHarness h(onStage(960, 640));
    h.toMenu();
    h.runtime().runtime().offerStage(1280, 720);
    h.driver().turn();
    EXPECT_EQ(stageOf(h), std::make_pair(1280, 720));
    EXPECT_EQ(h.services().graphics.width(), 1280);
    EXPECT_EQ(h.services().graphics.height(), 720);
    for (const char* name : {"playButton", "optionsButton", "highScoresButton", "campaignButton"}) {
        SCOPED_TRACE(name);
        const ui::RectF there = boundsOf(made, name), here = boundsOf(h, name);
        EXPECT_FLOAT_EQ(here.x, there.x);
        EXPECT_FLOAT_EQ(here.y, there.y);
    }
    // And the next screen is made on it.
    h.tapAndSettle("playButton");
    ASSERT_EQ(h.screen(), "LevelSelectView");
    made.tapAndSettle("playButton");
    EXPECT_FLOAT_EQ(boundsOf(h, "playButton").x, boundsOf(made, "playButton").x);
}

TEST(StageChange, APlayKeepsItsStageUntilItsScreenGoes) {
    ScreenHarness h(onStage(960, 640));
    h.openGame(1, 1);
    ASSERT_EQ(h.screen(), "GameView");
    h.runtime().runtime().offerStage(1280, 720);
    h.driver().turn(10);
    EXPECT_EQ(stageOf(h), std::make_pair(960, 640)) << "kept while the play runs";
    h.driver().tap("pauseButton");
    h.driver().tap("pauseMenuButton");
    h.driver().turn();
    EXPECT_EQ(stageOf(h), std::make_pair(960, 640)) << "kept while the level select slides in";
    h.settle();
    h.driver().turn();
    ASSERT_EQ(h.screen(), "LevelSelectView");
    EXPECT_EQ(stageOf(h), std::make_pair(1280, 720)) << "taken once the play has gone";

    // A watched play too; a size offered and withdrawn before it goes changes nothing.
    h.driver().tap("watchButton");
    h.settle();
    ASSERT_EQ(h.screen(), "WatchView");
    h.runtime().runtime().offerStage(1024, 600);
    h.driver().turn(5);
    h.runtime().runtime().offerStage(1280, 720);
    h.driver().back();
    h.driver().back();
    h.settle();
    h.driver().turn();
    ASSERT_EQ(h.screen(), "LevelSelectView");
    EXPECT_EQ(stageOf(h), std::make_pair(1280, 720));
}
