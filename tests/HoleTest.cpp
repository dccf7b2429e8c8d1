// Holes and fingers in a real play: what opens a hole, where the finger goes, what closes it.
#include "support/PlayHarness.h"

#include "com/Hole.h"
#include "scene/Units.h"

#include <cmath>
#include <gtest/gtest.h>

using testsupport::PlayHarness;
using scene::Vec2;

namespace {

Vec2 fingerAt(const com::Hole& hole) {
    return scene::toPixels(hole.getContact()->body()->GetPosition());
}

// A play with the nut parked far from the holes, so nothing but the pointer moves them.
struct HoleFixture : ::testing::Test {
    HoleFixture() : h(1, 1) {
        h.placeNut({1100, 2650});
        h.step();
    }
    PlayHarness h;
};

} // namespace

TEST_F(HoleFixture, OpensOnlyForAPressLessThanFortyPixelsAway) {
    com::Hole& hole = h.addHole({600, 500});
    h.press({600 + 40, 500});
    h.step();
    EXPECT_TRUE(hole.isClosed()) << "40 px is already too far";
    h.release();
    h.step();
    // Moving the held pointer onto the hole opens nothing: only presses do.
    h.press({700, 500});
    h.step();
    h.move({600, 500});
    h.step();
    EXPECT_TRUE(hole.isClosed());
    h.release();
    h.step();
    h.press({600 + 39, 500});
    h.step();
    EXPECT_FALSE(hole.isClosed());
    EXPECT_EQ(hole.frame(), 1);
    ASSERT_NE(hole.getContact(), nullptr);
    EXPECT_NEAR(fingerAt(hole).x, 639, 1e-3) << "the finger comes out under the pointer";
    EXPECT_TRUE(scene::hasTag(*hole.getContact()->body(), "contact"));
}

TEST_F(HoleFixture, OnePressOpensEveryHoleWithinReachEachWithItsOwnFinger) {
    com::Hole& left = h.addHole({600, 500});
    com::Hole& right = h.addHole({660, 500});
    com::Hole& far = h.addHole({800, 500});
    h.press({630, 500});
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
    const Vec2 centre{600, 500};
    com::Hole& hole = h.addHole(centre);
    h.press(centre);
    h.step();
    struct Case {
        const char* why;
        Vec2 pointer;
        Vec2 finger;
    };
    const double d = 100 / std::sqrt(2.0);
    const Case cases[] = {
        {"within reach: under the pointer", {650, 560}, {650, 560}},
        {"far to the right", {900, 500}, {700, 500}},
        {"far to the left", {300, 500}, {500, 500}},
        {"straight above", {600, 100}, {600, 400}},
        {"straight below", {600, 900}, {600, 600}},
        {"down and left", {400, 700}, {600 - d, 500 + d}},
        {"up and right", {800, 300}, {600 + d, 500 - d}},
        {"back within reach", {580, 470}, {580, 470}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        h.move(c.pointer);
        h.step();
        ASSERT_NE(hole.getContact(), nullptr);
        Vec2 at = fingerAt(hole);
        EXPECT_NEAR(at.x, c.finger.x, 1e-3);
        EXPECT_NEAR(at.y, c.finger.y, 1e-3);
        // The sprite is centred on the body, and the body never turns from its first angle.
        EXPECT_NEAR(hole.getContact()->x, at.x - 40, 1e-3);
        EXPECT_NEAR(hole.getContact()->body()->GetAngle(), std::numbers::pi / 8, 1e-6);
    }
}

TEST_F(HoleFixture, PressingAHoleStopsTheCamera) {
    h.engine().camera().follow(h.nut());
    com::Hole& hole = h.addHole({400, 400});
    h.press({400, 400});
    h.step();
    EXPECT_FALSE(hole.isClosed());
    EXPECT_EQ(h.engine().camera().target(), nullptr);
}
