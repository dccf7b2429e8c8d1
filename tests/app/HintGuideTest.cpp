// The hint on the play screen: its plate starts a search and the ghost finger shows the move found,
// which, taken, gets the nut on and sends the ghost away; where no hole reaches a nut that has long
// stood still, one line offers the restart, and a tap on it begins the play again.
#include "play/Hint.h"
#include "support/PlayHarness.h"
#include "views/HintGuide.h"

#include <gtest/gtest.h>

namespace {

using scene::Vec2;
using testsupport::PlayHarness;
using Showing = views::HintGuide::Showing;
using Phase = platform::PointerEvent::Phase;

// One turn of the screen's loop: the play's update, then the hint's frame and its drawing.
void turn(PlayHarness& h, views::HintGuide& hint) {
    h.step();
    hint.frame(h.game());
    h.draw();
    hint.draw(h.services().graphics, h.game());
}

// A tap in stage pixels, as the play screen hands it to the hint first; true when the hint took it.
bool tap(views::HintGuide& hint, PlayHarness& h, float x, float y) {
    const bool down = hint.pointer({Phase::Down, x, y}, h.game());
    const bool up = hint.pointer({Phase::Up, x, y}, h.game());
    EXPECT_EQ(down, up) << "a press the hint takes, it takes with its release";
    return down;
}

TEST(HintGuide, ThePlateShowsAMoveThatTakenGetsTheNutOnAndTheGhostThenGoes) {
    testsupport::HeadlessOptions options;
    options.seed = 5;
    PlayHarness h(1, 1, options);
    views::HintGuide hint;
    for (int i = 0; i < 120; ++i) turn(h, hint);     // the nut drops onto the first ledge and stops
    ASSERT_EQ(hint.showing(), Showing::Nothing);
    EXPECT_FALSE(tap(hint, h, 480, 320)) << "a tap on the play is the play's";
    // The plate in the right-hand column, under the pause button; not in the bottom corner, over
    // level 1's last card.
    const auto& graphics = h.services().graphics;
    const float unit = float(h.game().engine().viewScale());
    EXPECT_FALSE(tap(hint, h, float(graphics.width()) - 40 * unit, float(graphics.height()) - 30 * unit));
    ASSERT_TRUE(tap(hint, h, float(graphics.width()) - 40 * unit, 100 * unit));
    for (int i = 0; i < 60 && hint.showing() == Showing::Searching; ++i) turn(h, hint);
    ASSERT_EQ(hint.showing(), Showing::Move);
    const play::HintMove move = *hint.move();
    const double before = play::routeStanding(h.play().getLevel()->getRoute(), h.nutCentre(), h.play().physicsWorld());
    // The player does as the ghost finger shows.
    h.press(move.press);
    EXPECT_FALSE(hint.pointer({Phase::Down, 0, 0}, h.game())) << "the player's own press";
    turn(h, hint);
    for (const Vec2& at : move.path) {
        h.move(at);
        turn(h, hint);
    }
    for (int i = 0; i < move.hold; ++i) turn(h, hint);
    h.release(move.path.back());
    for (int i = 0; i < 90; ++i) turn(h, hint);
    EXPECT_GE(play::routeStanding(h.play().getLevel()->getRoute(), h.nutCentre(), h.play().physicsWorld()),
              before + play::ProgressWatch::minGain);
    EXPECT_EQ(hint.showing(), Showing::Nothing);
}

TEST(HintGuide, ANutLongHeldWhereNoHoleReachesItGetsTheRestartInOneLine) {
    testsupport::HeadlessOptions options;
    options.seed = 5;
    PlayHarness h(1, 1, options);
    views::HintGuide hint;
    turn(h, hint);
    // Held still in the air between the second ledge and the spinners, out of every hole's reach,
    // with the view on it.
    const Vec2 held{1100, 800};
    scene::Camera& camera = h.engine().camera();
    for (int i = 0; i < play::ProgressWatch::stallUpdates + 30 && hint.showing() != Showing::NoMove; ++i) {
        h.placeNut(held);
        camera.stopFollowing();
        camera.scroll = held - Vec2{camera.width / 2, camera.height / 2};
        turn(h, hint);
    }
    ASSERT_EQ(hint.showing(), Showing::NoMove);
    const auto before = h.game().updateNumber();
    const auto& graphics = h.services().graphics;
    ASSERT_TRUE(tap(hint, h, float(graphics.width()) / 2, float(graphics.height()) / 4));
    turn(h, hint);
    EXPECT_LT(h.game().updateNumber(), before) << "the play began again";
    EXPECT_EQ(hint.showing(), Showing::Nothing);
}

} // namespace
