// Holes and fingers in a real play: what opens a hole, where the finger goes, what closes it.
#include "support/PlayHarness.h"

#include "play/pieces/Hole.h"
#include "scene/Units.h"

#include <cmath>
#include <gtest/gtest.h>

using testsupport::PlayHarness;
using scene::Vec2;

namespace {

Vec2 fingerAt(const play::Hole& hole) {
    return scene::toPixels(hole.getContact()->body()->GetPosition());
}

// A play of level 1 with the nut parked far away; the test's holes lie in its empty space
// right of the first spinner, away from the level's own holes.
struct HoleFixture : ::testing::Test {
    HoleFixture() : h(1, 1) {
        h.placeNut({1240, 2650});
        h.step();
    }
    PlayHarness h;
    const Vec2 free{1100, 850};
};

} // namespace

TEST_F(HoleFixture, OpensOnlyForAPressLessThanFortyPixelsAway) {
    play::Hole& hole = h.addHole(free);
    h.press(free + Vec2{40, 0});
    h.step();
    EXPECT_TRUE(hole.isClosed()) << "40 px is already too far";
    h.release();
    h.step();
    // Moving the held pointer onto the hole opens nothing: only presses do.
    h.press(free + Vec2{100, 0});
    h.step();
    h.move(free);
    h.step();
    EXPECT_TRUE(hole.isClosed());
    h.release();
    h.step();
    h.press(free + Vec2{39, 0});
    h.step();
    EXPECT_FALSE(hole.isClosed());
    EXPECT_EQ(hole.frame(), 1);
    ASSERT_NE(hole.getContact(), nullptr);
    EXPECT_NEAR(fingerAt(hole).x, free.x + 39, 1e-3) << "the finger comes out under the pointer";
    EXPECT_TRUE(scene::hasTag(*hole.getContact()->body(), "contact"));
}

TEST_F(HoleFixture, OnePressOpensEveryHoleWithinReachEachWithItsOwnFinger) {
    play::Hole& left = h.addHole(free);
    play::Hole& right = h.addHole(free + Vec2{60, 0});
    play::Hole& far = h.addHole(free + Vec2{150, 0});
    h.press(free + Vec2{30, 0});
    h.step();
    EXPECT_FALSE(left.isClosed());
    EXPECT_FALSE(right.isClosed());
    EXPECT_TRUE(far.isClosed());
    ASSERT_TRUE(left.getContact() && right.getContact());
    EXPECT_NE(left.getContact()->body(), right.getContact()->body());
    // Releasing anywhere closes them all and takes the fingers away.
    h.release({100, 100});
    h.step();
    EXPECT_TRUE(left.isClosed() && right.isClosed());
    EXPECT_EQ(left.getContact(), nullptr);
    EXPECT_EQ(left.frame(), 0);
}

TEST_F(HoleFixture, FingerFollowsThePointerWithinReachAndWaitsOnTheCircleBeyond) {
    play::Hole& hole = h.addHole(free);
    h.press(free);
    h.step();
    struct Case {
        const char* why;
        Vec2 pointer;                         // from the hole's centre
        Vec2 finger;
    };
    const double d = 100 / std::sqrt(2.0);
    const Case cases[] = {
        {"within reach: under the pointer", {50, 60}, {50, 60}},
        {"far to the right", {300, 0}, {100, 0}},
        {"far to the left", {-300, 0}, {-100, 0}},
        {"straight above", {0, -400}, {0, -100}},
        {"straight below", {0, 400}, {0, 100}},
        {"down and left", {-200, 200}, {-d, d}},
        {"up and right", {200, -200}, {d, -d}},
        {"back within reach", {-20, -30}, {-20, -30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        h.move(free + c.pointer);
        h.step();
        ASSERT_NE(hole.getContact(), nullptr);
        Vec2 at = fingerAt(hole);
        EXPECT_NEAR(at.x, free.x + c.finger.x, 1e-3);
        EXPECT_NEAR(at.y, free.y + c.finger.y, 1e-3);
        // The sprite is centred on the body, and the body never turns from its first angle.
        EXPECT_NEAR(hole.getContact()->x, at.x - 40, 1e-3);
        EXPECT_NEAR(hole.getContact()->body()->GetAngle(), std::numbers::pi / 8, 1e-6);
    }
}

TEST_F(HoleFixture, PressingAHoleStopsTheCamera) {
    h.engine().camera().follow(h.nut());
    play::Hole& hole = h.addHole(free);
    h.press(free);
    h.step();
    EXPECT_FALSE(hole.isClosed());
    EXPECT_EQ(h.engine().camera().target(), nullptr);
}
