// The nut's own rules where a level's numbers are unusual: crack stages, countdowns, landing.
#include "support/PlayHarness.h"

#include "play/pieces/Nut.h"
#include "play/PlayContext.h"

#include <gtest/gtest.h>

using testsupport::PlayHarness;

namespace {

// A second nut in the play's world, updated by hand: the numbers are the test's, not the level's.
play::Nut makeNut(PlayHarness& h, int type, int bombTime, int breakAmount) {
    return play::Nut(*h.play().getContext(), 700, 1000, play::NutType(type), bombTime, breakAmount);
}

} // namespace

TEST(Nut, CrackStagesNeedAtLeastOneTouchAndEndAtTheLastFrame) {
    PlayHarness h(1, 2);
    struct Case {
        int breakAmount;
        int touchPerBreak;
    };
    for (const Case& c : {Case{20, 3}, Case{21, 4}, Case{13, 2}, Case{8, 1}, Case{2, 1}, Case{1, 1}}) {
        SCOPED_TRACE(c.breakAmount);
        play::Nut nut = makeNut(h, 2, 60, c.breakAmount);
        EXPECT_EQ(nut.getTouchPerBreak(), c.touchPerBreak);
        // Credit the touches one by one, as the play state does, up to the breaking point.
        int highest = 0;
        while (!nut.isDead()) {
            ++nut.touches;
            ++nut.tempTouch;
            nut.update(h.engine());
            highest = std::max(highest, nut.frame());
        }
        EXPECT_EQ(nut.touches, c.breakAmount);
        EXPECT_LE(highest, play::Nut::numBreak) << "never past the last crack frame";
    }
}

TEST(Nut, BombExplodesOnceTheCountdownIsPastEvenWithoutShowingMinusOne) {
    PlayHarness h(1, 3);
    // A countdown already run out: the first update finds r far below -1.
    play::Nut late = makeNut(h, 3, -3, 20);
    late.update(h.engine());
    EXPECT_GE(late.frame(), 1);
    EXPECT_EQ(late.getText()->text(), "");
    EXPECT_EQ(h.sounds().count("explode1"), 1);
    // A bomb that has won first keeps its frame.
    play::Nut safe = makeNut(h, 3, -3, 20);
    safe.won = true;
    safe.update(h.engine());
    EXPECT_EQ(safe.frame(), 0);
}

TEST(Nut, NormalNutIgnoresCountdownAndBreakingPoint) {
    PlayHarness h(1, 1);
    play::Nut nut = makeNut(h, 1, 0, 0);
    nut.touches = 50;
    nut.tempTouch = 50;
    for (int i = 0; i < 90; ++i) nut.update(h.engine());
    EXPECT_FALSE(nut.isDead());
    EXPECT_EQ(nut.frame(), 0);
    EXPECT_EQ(nut.getText(), nullptr);
}

TEST(Nut, LandingSoundAfterEveryFlightOnlyWhenContactReturns) {
    PlayHarness h(1, 1);
    // Its first updates above the level have no contact; it lands in the opening or on the floor.
    ASSERT_TRUE(h.stepUntil([&] { return h.sounds().count("drop1") > 0; }, 30 * 20));
    int drops = h.sounds().count("drop1");
    // Under level 1's first ledge, a short fall above the row of trapezia.
    h.placeNut({800, 410});
    ASSERT_TRUE(h.stepUntil([&] { return h.sounds().count("drop1") > drops; }, 30 * 5));
    EXPECT_GT(h.nutCentre().y, 430) << "it sounded on landing, not in the air";
}
