// The play state through a real Game on the manual clock: outcomes, timer, touches, camera, reset.
#include "support/PlayHarness.h"

#include "play/pieces/Hole.h"
#include "scene/Units.h"

#include <functional>
#include <gtest/gtest.h>

using testsupport::PlayHarness;
using scene::Vec2;

namespace {

// Far from the goal, on the floor in the gap between level 1's last wedge and the right wall.
const Vec2 awayFromGoal{1240, 2650};
// Inside the goal's hit box (150..200 × 2600..2650) for the nut's box.
const Vec2 atGoal{200, 2650};

bool arrived(PlayHarness& h) { return h.play().isFinished(); }

// Presses on the nut through a hole put under it, and releases: one touch for a Touchy nut. The
// finger comes out in the update of the press and meets the nut in the next world step.
void tapNut(PlayHarness& h, play::Hole& hole, const std::function<void()>& afterEachUpdate = {}) {
    auto step = [&] {
        h.step();
        if (afterEachUpdate) afterEachUpdate();
    };
    h.press({hole.x, hole.y});
    step();
    step();
    h.release();
    step();
}

} // namespace

TEST(PlayState, NormalNutDropsThroughTheOpeningAndWinsTwoSecondsAfterArrival) {
    PlayHarness h(1, 1);
    EXPECT_EQ(h.play().getCountText()->text(), "Time: 0.00");
    ASSERT_TRUE(h.stepUntil([&] { return h.nutCentre().y > 150; }, 30 * 5)) << "in through the opening";
    EXPECT_GT(h.nutCentre().x, 100);
    EXPECT_LT(h.nutCentre().x, 260);
    h.step(10);
    h.placeNut(atGoal);
    ASSERT_TRUE(h.stepUntil([&] { return arrived(h); }, 30));
    play::Score atArrival = h.play().getTimeScore();
    EXPECT_EQ(h.sounds().count("success"), 1);
    // The wait counts from the update of the arrival: two seconds end 59 updates later.
    h.step(58);
    EXPECT_TRUE(h.host().wins.empty()) << "the win waits two seconds";
    h.step();
    ASSERT_EQ(h.host().wins.size(), 1u);
    // The timer froze at arrival and the score is that time in hundredths.
    EXPECT_EQ(h.host().wins[0], atArrival);
    EXPECT_EQ(h.play().getCountText()->text(), "Time: " + atArrival.toText());
    h.step(300);
    EXPECT_EQ(h.host().wins.size(), 1u) << "levelComplete comes once per play";
    EXPECT_EQ(h.host().losses, 0);
}

TEST(PlayState, TheHostMayTearTheGameDownInsideTheReport) {
    PlayHarness h(1, 1);
    h.host().onOutcome = [&] { h.game().finishDestroy(); };
    h.step();
    h.placeNut(atGoal);
    ASSERT_TRUE(h.stepUntil([&] { return !h.host().wins.empty(); }, 30 * 60));
    EXPECT_EQ(h.game().play(), nullptr);
    h.step(10);
    EXPECT_EQ(h.host().wins.size(), 1u);
}

TEST(PlayState, PauseStopsEverythingAndAddsNoTime) {
    PlayHarness h(1, 3);
    h.step(45);
    double played = h.play().getTime();
    double nutTimer = h.nut().getTimer();
    Vec2 at = h.nutCentre();
    h.game().togglePause(true);
    EXPECT_EQ(h.engine().frameRate(), 0);
    h.step(600);
    EXPECT_EQ(h.play().getTime(), played);
    EXPECT_EQ(h.nut().getTimer(), nutTimer);
    EXPECT_EQ(h.nutCentre(), at);
    h.game().togglePause(false);
    EXPECT_EQ(h.engine().frameRate(), 30);
    h.step();
    EXPECT_NEAR(h.play().getTime(), played + 1.0 / 30, 1e-9) << "no catching up after a pause";
}

TEST(PlayState, DoResetStartsTheSamePlayAfresh) {
    PlayHarness h(1, 1);
    h.step(20);
    h.placeNut({700, 1500});
    h.step(20);
    h.reset();
    EXPECT_EQ(h.play().getCountText()->text(), "Time: 0.00");
    EXPECT_EQ(h.nut().x, 100);
    EXPECT_EQ(h.nut().y, -50);
    EXPECT_EQ(h.game().updateNumber(), 0);
    EXPECT_FALSE(h.play().isFinished());
    // The counter sits 35 px above the view's bottom edge, fixed to the screen, after the reset too.
    EXPECT_EQ(h.play().getCountText()->y, h.engine().camera().height - 35);
    EXPECT_EQ(h.play().getCountText()->scrollFactor, (Vec2{0, 0}));
    h.step();
    h.placeNut(atGoal);
    ASSERT_TRUE(h.stepUntil([&] { return !h.host().wins.empty(); }, 30 * 3));
    EXPECT_EQ(h.host().wins.size(), 1u);
}

TEST(PlayState, CounterStaysAtTheViewsBottomWhenTheCameraStartsScrolled) {
    PlayHarness h(1, 1);
    // A camera left scrolled by an earlier play must not push the fixed counter off the screen.
    h.engine().camera().scroll = {300, 1800};
    h.reset();
    h.draw();
    EXPECT_EQ(h.play().getCountText()->y, h.engine().camera().height - 35);
}

TEST(PlayState, ViewSizeFollowsTheDensity) {
    struct Case {
        int dpi;
        double width, height;
    };
    for (const Case& c : {Case{160, 960, 640}, Case{240, 640, 426.6666666666667}, Case{320, 480, 320}}) {
        SCOPED_TRACE(c.dpi);
        testsupport::HeadlessOptions options;
        options.dpi = c.dpi;
        PlayHarness h(1, 1, options);
        EXPECT_DOUBLE_EQ(h.engine().camera().width, c.width);
        EXPECT_DOUBLE_EQ(h.engine().camera().height, c.height);
        EXPECT_DOUBLE_EQ(h.play().getCountText()->y, c.height - 35);
    }
}

TEST(PlayState, OnePressCountsOneTouchHoweverOftenTheFingerMeetsTheNut) {
    PlayHarness h(1, 2);
    h.placeNut(awayFromGoal);
    h.step(30);
    Vec2 nut = h.nutCentre();
    play::Hole& hole = h.addHole(nut);
    // A press away from the nut that never reaches it counts nothing.
    play::Hole& farHole = h.addHole({nut.x + 300, nut.y - 300});
    tapNut(h, farHole);
    EXPECT_EQ(h.nut().touches, 0);

    h.press(nut);
    h.step(2);
    EXPECT_EQ(h.nut().touches, 1) << "a finger made on top of the nut touches it";
    // Shove the nut back and forth for two seconds while the press lasts.
    for (int i = 0; i < 60; ++i) {
        Vec2 target = h.nutCentre() + Vec2{(i % 2 ? -1.0 : 1.0) * 50, 0};
        h.move(target);
        h.step();
    }
    EXPECT_EQ(h.nut().touches, 1);
    h.release();
    h.step();
    EXPECT_EQ(h.nut().tempTouch, 1);
    h.placeNut(nut);
    h.step(30);
    tapNut(h, hole);
    EXPECT_EQ(h.nut().touches, 2);
    EXPECT_EQ(h.play().getCountText()->text(), "Touches: 2");
}

TEST(PlayState, TouchyNutBreaksAtTwentyTouchesAndIsLostThreeSecondsLater) {
    PlayHarness h(1, 2);
    h.placeNut(awayFromGoal);
    h.step(30);
    play::Hole& hole = h.addHole(h.nutCentre());
    std::vector<int> frames;
    std::int64_t brokenAt = 0;
    auto watch = [&] {
        if (!brokenAt && h.play().isEnded()) brokenAt = h.game().updateNumber();
    };
    for (int tap = 0; tap < 25 && !h.nut().isDead(); ++tap) {
        h.placeNut({hole.x, hole.y});
        tapNut(h, hole, watch);
        frames.push_back(h.nut().frame());
    }
    ASSERT_TRUE(h.nut().isDead());
    EXPECT_EQ(h.nut().touches, 20);
    // Frames 1 to 6 appear at the 3rd, 6th, ..., 18th touch.
    EXPECT_EQ(frames[1], 0);
    EXPECT_EQ(frames[2], 1);
    EXPECT_EQ(frames[17], 6);
    EXPECT_EQ(h.sounds().count("crack1") + h.sounds().count("crack2") + h.sounds().count("crack3"), 7);
    ASSERT_TRUE(h.stepUntil([&] {
        watch();
        return brokenAt != 0;
    }, 5));
    ASSERT_NE(h.nut().getBrokenBodies(), nullptr);
    EXPECT_FALSE(h.play().contains(h.nut())) << "the pieces take the nut's place";
    EXPECT_EQ(h.nut().body()->GetFixtureList(), nullptr) << "the broken nut's body touches nothing";
    EXPECT_EQ(h.sounds().count("fail"), 1);
    ASSERT_TRUE(h.stepUntil([&] { return h.host().losses > 0; }, 200));
    EXPECT_EQ(h.game().updateNumber() - brokenAt, 3 * 30 - 1);
    EXPECT_TRUE(h.host().wins.empty());
}

TEST(PlayState, TouchesDuringTheWaitCountAndABreakThereLosesThreeSecondsAfterArrival) {
    // Arrival with 18 touches; two taps in the wait break it: lost, never won.
    PlayHarness h(1, 2);
    h.placeNut(awayFromGoal);
    h.step(5);
    h.nut().touches = 17;
    h.nut().tempTouch = 2;
    h.placeNut(atGoal);
    ASSERT_TRUE(h.stepUntil([&] { return arrived(h); }, 60));
    std::int64_t arrival = h.game().updateNumber();
    play::Hole& hole = h.addHole({500, 2300});
    for (int i = 0; i < 3; ++i) {
        h.placeNut({hole.x, hole.y});
        tapNut(h, hole);
    }
    EXPECT_EQ(h.play().getCountText()->text(), "Touches: 17") << "the counter stopped at arrival";
    ASSERT_TRUE(h.stepUntil([&] { return h.host().losses > 0; }, 200));
    EXPECT_EQ(h.game().updateNumber() - arrival, 3 * 30 - 1) << "counted from the update of the arrival";
    EXPECT_TRUE(h.host().wins.empty());

    // Arrival with 5 touches and two more in the wait: the win reports 7.
    PlayHarness w(1, 2);
    w.step(5);
    w.nut().touches = 5;
    w.placeNut(atGoal);
    ASSERT_TRUE(w.stepUntil([&] { return arrived(w); }, 60));
    play::Hole& other = w.addHole({500, 2300});
    for (int i = 0; i < 2; ++i) {
        w.placeNut({other.x, other.y});
        tapNut(w, other);
    }
    ASSERT_TRUE(w.stepUntil([&] { return !w.host().wins.empty(); }, 100));
    EXPECT_EQ(w.host().wins[0], play::Score::fromTouches(7));
}

TEST(PlayState, BombThatArrivesBeforeTheCountdownEndsNeverExplodes) {
    PlayHarness h(1, 3);
    h.placeNut(awayFromGoal);
    // Keep it away from the goal until the last second of the countdown, then drop it in.
    for (int i = 0; i < 30 * 70 && h.nut().getTimer() < 59.6; ++i) {
        h.placeNut(awayFromGoal);
        h.step();
    }
    h.placeNut(atGoal);
    ASSERT_TRUE(h.stepUntil([&] { return arrived(h); }, 30));
    ASSERT_TRUE(h.stepUntil([&] { return !h.host().wins.empty(); }, 90));
    EXPECT_EQ(h.nut().frame(), 0);
    EXPECT_FALSE(h.nut().isDead());
    EXPECT_EQ(h.nut().getText()->text(), "0");
    EXPECT_EQ(h.sounds().count("explode1"), 0);
    EXPECT_EQ(h.host().losses, 0);
    EXPECT_GE(h.host().wins[0], play::Score::fromHundredths(5960));
}

TEST(PlayState, BombExplodesAfterItsCountdownAndIsLostFiveSecondsLater) {
    PlayHarness h(1, 3);
    std::vector<std::string> shown;
    for (int i = 0; i < 30 * 70 && h.sounds().count("explode1") == 0; ++i) {
        h.placeNut(awayFromGoal);
        h.step();
        if (shown.empty() || shown.back() != h.nut().getText()->text()) shown.push_back(h.nut().getText()->text());
    }
    // 60 for the first half second, then one less each second, 0 until 60.5 s.
    ASSERT_GE(shown.size(), 61u);
    EXPECT_EQ(shown.front(), "60");
    EXPECT_EQ(shown[60], "0");
    EXPECT_NEAR(h.nut().getTimer(), 60.5 + 1.0 / 30, 1e-9);
    EXPECT_EQ(h.nut().frame(), 1);
    ASSERT_TRUE(h.stepUntil([&] { return h.nut().isDead(); }, 60));
    EXPECT_EQ(h.sounds().count("fail"), 1);
    h.step();
    ASSERT_NE(h.nut().getHat(), nullptr);
    std::int64_t broken = h.game().updateNumber();
    ASSERT_TRUE(h.stepUntil([&] { return h.host().losses > 0; }, 30 * 6));
    EXPECT_EQ(h.game().updateNumber() - broken, 5 * 30 - 1);
    EXPECT_TRUE(h.host().wins.empty());
}

TEST(PlayState, ReleaseDuringAPanStartsANewPanFromTheViewCentre) {
    PlayHarness h(1, 1);
    scene::Camera& camera = h.engine().camera();
    // A moving nut far from the view: the camera pans after it.
    h.placeNut({1100, 1000});
    h.nut().body()->SetLinearVelocity(b2Vec2(2, 2));
    h.step();
    const scene::Sprite* firstPan = h.play().getScroller();
    ASSERT_TRUE(firstPan && firstPan->hasPath());
    EXPECT_EQ(camera.target(), firstPan);
    h.step(10);
    ASSERT_EQ(h.play().getScroller(), firstPan) << "still on its way";

    h.press(camera.centre());
    h.step();
    Vec2 centre = camera.centre();
    h.release();
    h.step();
    const scene::Sprite* secondPan = h.play().getScroller();
    ASSERT_NE(secondPan, firstPan);
    ASSERT_TRUE(secondPan->hasPath());
    EXPECT_NEAR(secondPan->path().front().x, centre.x, 1e-9);
    EXPECT_NEAR(secondPan->path().front().y, centre.y, 1e-9);
    EXPECT_EQ(camera.target(), secondPan);
    EXPECT_TRUE(h.play().contains(*firstPan)) << "the abandoned scroller stays, steering nothing";
}

TEST(PlayState, PressingAHoleHoldsTheViewUntilTheRelease) {
    PlayHarness h(1, 1);
    scene::Camera& camera = h.engine().camera();
    h.placeNut({1100, 1000});
    h.nut().body()->SetLinearVelocity(b2Vec2(2, 2));
    h.step(5);
    ASSERT_NE(camera.target(), nullptr);
    play::Hole& hole = h.addHole(camera.centre());
    h.press({hole.x, hole.y});
    h.step();
    EXPECT_EQ(camera.target(), nullptr);
    Vec2 held = camera.scroll;
    h.step(10);
    EXPECT_EQ(camera.scroll, held) << "the view waits while the hole is held";
    h.release();
    h.step();
    EXPECT_NE(camera.target(), nullptr) << "the release pans to the nut again";
}
