// The pieces of the three levels as the play builds them: where the generators put the wedges and
// their holes, the ledges' boxes, the moving obstacles' holes, joints and sounds, and what the
// level dump reports.
#include "play/LevelDump.h"
#include "play/pieces/Floor.h"
#include "play/pieces/Seesaw.h"
#include "play/pieces/SingleSpin.h"
#include "play/pieces/Spinner.h"
#include "play/pieces/Trapezium.h"
#include "play/pieces/Triangle.h"
#include "scene/Units.h"
#include "support/LevelPlay.h"

#include <box2d/b2_revolute_joint.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

using testsupport::LevelPlay;
using testsupport::PieceBench;

namespace {

constexpr double pi = std::numbers::pi;

// Bounds in pixels with y growing downwards, as on the screen, so top holds the smaller y and
// bottom - top is a positive height.
struct Extent {
    double left, top, right, bottom;
};

// Widens an inside-out box point by point, so the first point sets all four sides. An empty
// polygon would leave the box inside out, with left at 1e9 and right at -1e9. The corners are
// compared as they come, with no body position or angle applied here.
Extent extentOf(const std::vector<scene::Vec2>& polygon) {
    Extent e{1e9, 1e9, -1e9, -1e9};
    for (const scene::Vec2& p : polygon) {
        e.left = std::min(e.left, p.x);
        e.right = std::max(e.right, p.x);
        e.top = std::min(e.top, p.y);
        e.bottom = std::max(e.bottom, p.y);
    }
    return e;
}

// Converts from the physics world's units to the pixels in which the tables below are written.
scene::Vec2 bodyPixels(const b2Body& body) { return scene::toPixels(body.GetPosition()); }

// Wedge is handled here through its two concrete types. The pointer cast yields null for anything
// but a trapezium, and the reference cast then throws std::bad_cast if the wedge is not a triangle
// either, so an unexpected type ends the test instead of passing a null body on.
b2Body* wedgeBody(play::Wedge& wedge) {
    if (auto* trapezium = dynamic_cast<play::Trapezium*>(&wedge)) return trapezium->body();
    return dynamic_cast<play::Triangle&>(wedge).body();
}

} // namespace

TEST(LevelLayouts, WedgesAndTheirHolesStandWhereTheRowsPutThem) {
    struct Case {
        const char* why;
        int level;
        // The index depends on the order in which the level adds its wedges; inserting a row
        // earlier in a level shifts the cases after it.
        std::size_t index;                    // in the level's static elements list
        double x, y;                          // the block's corner
        // Empty means that the wedge must have no hole at all, which is what the end pieces here
        // expect.
        std::optional<scene::Vec2> hole;
    };
    // In level 1's slanted row the first hole is 50 cos(pi/8) right of its corner and 50 sin(pi/8)
    // + 130 above it: 530 + 46.19 = 576.19 and 1530 - 19.13 - 130 = 1380.87. The next block is 200
    // further along the slope, hence the factors 250 = 200 + 50 and 150 = 200 - 50. The medium
    // triangles work the same way with a step of 240 and 180 for the hole: 420 = 240 + 180 and 60
    // = 240 - 180.
    const Case cases[] = {
        {"level 1 first trapezium", 1, 0, 610, 560, scene::Vec2{610, 491}},
        {"level 1 trapezia touch", 1, 1, 770, 560, scene::Vec2{770, 491}},
        {"level 1 last trapezium", 1, 4, 1250, 560, scene::Vec2{1250, 491}},
        {"level 1 left end trapezium", 1, 5, 430, 560, std::nullopt},
        {"level 1 slanted small triangle", 1, 6, 530, 1530, scene::Vec2{576.19, 1380.87}},
        {"level 1 slanted row steps one block along pi/8", 1, 7, 530 + 200 * std::cos(pi / 8),
         1530 + 200 * std::sin(pi / 8),
         scene::Vec2{530 + 250 * std::cos(pi / 8), 1530 + 150 * std::sin(pi / 8) - 130}},
        {"level 1 medium triangles after the width change", 1, 11, 30 + 240 * std::cos(-pi / 6),
         1880 + 240 * std::sin(-pi / 6),
         scene::Vec2{30 + 420 * std::cos(-pi / 6), 1880 + 60 * std::sin(-pi / 6) - 250}},
        {"level 1 big triangles 220 apart", 1, 12, 300, 2660, scene::Vec2{300, 2560}},
        {"level 1 last big triangle", 1, 15, 960, 2660, scene::Vec2{960, 2560}},
        {"level 2 right end slope", 2, 8, 320, 360, std::nullopt},
        {"level 3 upright triangles 70 apart", 3, 0, 200, 231, scene::Vec2{165, 151}},
        {"level 3 last upright triangle", 3, 3, 620, 231, scene::Vec2{585, 151}},
        {"level 3 trapezium row", 3, 8, 750, 1545, scene::Vec2{750, 1476}},
        {"level 3 small triangles", 3, 12, 350, 1700, scene::Vec2{350, 1615}},
        {"level 3 big triangles", 3, 14, 450, 2660, scene::Vec2{450, 2560}},
    };
    // Indexed by level number, so slot 0 stays empty. Each level is built at its first case and
    // then shared by the later ones, which only read from it.
    std::optional<LevelPlay> built[4];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (!built[c.level]) built[c.level].emplace(c.level);
        auto& wedges = built[c.level]->play().getLevel()->getStaticElements();
        // Stops the test before the list is indexed out of range.
        ASSERT_LT(c.index, wedges.size());
        play::Wedge& wedge = *wedges[c.index];
        EXPECT_NEAR(wedge.x, c.x, 0.01);
        EXPECT_NEAR(wedge.y, c.y, 0.01);
        play::Hole* hole = wedge.getHole();
        // Both sides must agree before either is dereferenced: once this holds, a non-null hole
        // means that c.hole has a value too.
        ASSERT_EQ(hole != nullptr, c.hole.has_value());
        if (hole) {
            EXPECT_NEAR(hole->x, c.hole->x, 0.005);
            EXPECT_NEAR(hole->y, c.hole->y, 0.005);
            // A hole must also be in the play's own group, not just reachable through its wedge.
            EXPECT_TRUE(built[c.level]->play().getHolesGroup().contains(*hole));
        }
    }
    // These dereferences rely on the table holding at least one case for each of the three levels.
    // Level 2 has a single case, so removing it would leave built[2] empty here.
    EXPECT_EQ(built[1]->play().getLevel()->getStaticElements().size(), 16u);
    EXPECT_EQ(built[2]->play().getLevel()->getStaticElements().size(), 10u);
    EXPECT_EQ(built[3]->play().getLevel()->getStaticElements().size(), 18u);
}

TEST(LevelLayouts, EndPiecesMeetTheRowsTheyClose) {
    LevelPlay one(1);
    auto& wedges = one.play().getLevel()->getStaticElements();
    // Level 1's left end trapezium: its base ends at x = 610, where the row begins.
    auto& end = dynamic_cast<play::Trapezium&>(*wedges[5]);
    // The end piece spans half a block: its body stands at x = 510 and its shape runs from there
    // to 610, 100 pixels wide, though the wedge's own x is 430.
    EXPECT_EQ(end.getIsEnd(), "left");
    EXPECT_EQ(end.pictureName(), "level1/Trapezium/EndLTrap");
    EXPECT_NEAR(bodyPixels(*end.body()).x, 510, 0.01);
    Extent e = extentOf(testsupport::fixturePolygons(*end.body())[0]);
    EXPECT_NEAR(e.left, 510, 0.01);
    EXPECT_NEAR(e.right, 610, 0.01);
    EXPECT_NEAR(e.bottom - e.top, 65, 0.01);
    EXPECT_EQ(end.getTop(), 80);

    LevelPlay two(2);
    // Level 2's first slope: a right end triangle rising from (320, 455) to a wall at x = 1020.
    auto& slope = dynamic_cast<play::Triangle&>(*two.play().getLevel()->getStaticElements()[8]);
    // The body stands at the foot of the wall, not at the block's corner. The corner's y is 360 in
    // the table above, and 360 plus half the height of 190 gives 455; the shape then reaches up to
    // 455 - 190 = 265.
    EXPECT_NEAR(bodyPixels(*slope.body()).x, 1020, 0.01);
    EXPECT_NEAR(bodyPixels(*slope.body()).y, 455, 0.01);
    e = extentOf(testsupport::fixturePolygons(*slope.body())[0]);
    EXPECT_NEAR(e.left, 320, 0.01);
    EXPECT_NEAR(e.right, 1020, 0.01);
    EXPECT_NEAR(e.top, 265, 0.01);
    EXPECT_NEAR(e.bottom, 455, 0.01);
    // The same offset as the row for width 620, height 190 and side "right" in the picture offset
    // test below; the last slope's offset matches its row for 631, 140 and "left".
    EXPECT_EQ(slope.offset, (scene::Vec2{-80, 98}));
    // Level 2's last slope: a left end triangle whose body stands on its block's left edge.
    auto& floorSlope = dynamic_cast<play::Triangle&>(*two.play().getLevel()->getStaticElements()[9]);
    EXPECT_NEAR(bodyPixels(*floorSlope.body()).x, 320, 0.01);
    EXPECT_EQ(floorSlope.offset, (scene::Vec2{-25, 62}));
    // A right end trapezium has no picture and no hole.
    PieceBench bench(1);
    // Built directly on a bench, which gives the piece a context without the rest of a level.
    play::Trapezium right(bench.context(), 100, 100, 160, 65, 80, 0, "right");
    EXPECT_FALSE(right.hasPicture());
    EXPECT_EQ(right.getHole(), nullptr);
}

// The offset depends on all four inputs: width 196 moves from -5 to -17 when the block is turned
// by pi/8, and width 146 gives different offsets for its right and left ends. The results are
// compared exactly, so the function must return these very numbers.
TEST(LevelLayouts, TrianglePictureOffsetsFollowTheirWidthSideAndAngle) {
    struct Case {
        int imgw;
        double height, angle;
        const char* side;
        scene::Vec2 offset;
    };
    const Case cases[] = {
        {196, 80, 0, "", {-5, 40}},         {196, 80, pi / 8, "", {-17, 40}},
        {207, 100, 0, "", {-8, 55}},        {224, 100, 0, "", {-3, 45}},
        {224, 100, -pi / 6, "", {19, 45}},  {146, 100, 0, "right", {15, 40}},
        {146, 100, 0, "left", {0, 50}},     {620, 190, 0, "right", {-80, 98}},
        {631, 140, 0, "left", {-25, 62}},   {406, 50, 0, "left", {0, 33}},
        {406, 50, 0, "right", {0, 25}},     {72, 81, 0, "", {0, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.imgw) + " " + c.side + " " + std::to_string(c.angle));
        EXPECT_EQ(play::Triangle::pictureOffset(c.imgw, c.height, c.angle, c.side), c.offset);
    }
}

TEST(LevelLayouts, LedgesAreAsWideAsTheirPictureExceptOnLevelThree) {
    struct Case {
        const char* why;
        int level;
        play::FloorRecord record;
        // Zero in boxWidth skips the size check. The slanted ledges use it, since the extent of a
        // turned box is not its width and height.
        double boxWidth, boxHeight;           // the box as it stands, unturned
        scene::Vec2 centre;
        scene::Vec2 offset;
    };
    // The box is twice as high as the record says: 30 gives 60. The centre is the corner plus half
    // the box width and half the record's height: on level 2 that is 650 + 481 / 2 = 890.5 and
    // 1415 + 15 = 1430, on level 3 650 + 200 / 2 = 750. The upright ledge keeps the centre of the
    // unturned record, 1000 + 75 and 390 + 15, while its box becomes 60 wide and 150 high.
    const Case cases[] = {
        {"level 2 takes the picture's width", 2, {650, 1415, 200, 30, 0, "level2/Ledge3", 481, 64}, 481, 60,
         {650 + 240.5, 1430}, {0, 17}},
        {"level 3 keeps the record's width", 3, {650, 1415, 200, 30, 0, "level2/Ledge3", 481, 64}, 200, 60,
         {750, 1430}, {0, 22}},
        {"level 3 upright ledge", 3, {1000, 390, 150, 30, pi / 2, "level3/Ledge2", 62, 152}, 60, 150, {1075, 405},
         {-45, 61}},
        {"level 3 slanted pi/4", 3, {700, 1130, 250, 30, pi / 4, "level3/Slope2", 194, 189}, 0, 0, {825, 1145},
         {-40, 64.5}},
        {"level 3 slanted -pi/8", 3, {900, 1130, 295, 30, -pi / 8, "level3/Slope3", 338, 185}, 0, 0,
         {1047.5, 1145}, {40, 62.5}},
        {"level 3 other angles have no offset", 3, {0, 0, 100, 30, pi / 3, "level3/Ledge1", 602, 64}, 0, 0,
         {50, 15}, {0, 0}},
        {"no picture: an invisible box of the record's size", 1, {100, 200, 300, 30, 0, "", 0, 0}, 300, 60,
         {250, 215}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PieceBench bench(c.level);
        const play::FloorRecord& r = c.record;
        play::Floor floor(bench.context(), r.x, r.y, r.width, r.height, r.angle, r.img, r.imgw, r.imgh);
        EXPECT_NEAR(bodyPixels(*floor.body()).x, c.centre.x, 0.01);
        EXPECT_NEAR(bodyPixels(*floor.body()).y, c.centre.y, 0.01);
        // The body stays unturned even for a slanted record. The upright ledge shows where the
        // turn goes: its fixture's own corners already span 60 by 150.
        EXPECT_EQ(floor.body()->GetAngle(), 0);
        EXPECT_EQ(floor.angle, 0);            // a slanted ledge's picture shows the slant itself
        EXPECT_EQ(floor.offset, c.offset);
        if (c.boxWidth > 0) {
            Extent e = extentOf(testsupport::fixturePolygons(*floor.body())[0]);
            EXPECT_NEAR(e.right - e.left, c.boxWidth, 0.01);
            EXPECT_NEAR(e.bottom - e.top, c.boxHeight, 0.01);
        }
    }
}

TEST(LevelLayouts, SlantedWedgesTurnTheirPictures) {
    LevelPlay one(1);
    auto& wedges = one.play().getLevel()->getStaticElements();
    // Pictures are turned in degrees and bodies in radians, so pi/8 appears as 22.5 here and as pi
    // / 8 two lines down. The tolerances leave room for single precision angles in the physics
    // body.
    EXPECT_NEAR(wedges[6]->angle, 22.5, 1e-4);                  // small triangle at pi/8
    EXPECT_TRUE(wedges[6]->smoothing);
    EXPECT_NEAR(wedgeBody(*wedges[6])->GetAngle(), pi / 8, 1e-6);
    EXPECT_EQ(wedges[0]->angle, 0);                             // a level row stays level
    LevelPlay two(2);
    auto& trapezia = two.play().getLevel()->getStaticElements();
    EXPECT_NEAR(trapezia[0]->angle, -30, 1e-4);
    EXPECT_EQ(trapezia[0]->offset, (scene::Vec2{13, 36.5}));
}

// Each moving piece adds one joint: level 1 has two spinners and bars and one seesaw, so 3 joints,
// and level 3 has five and three, so 8. The wedge terms 16, 10 and 18 are the list sizes checked
// in the layout test above, and must change with them.
TEST(LevelDump, ReportsEveryBodyJointAndHoleTheWorldHolds) {
    struct Case {
        int level;
        std::size_t bodies, joints, holes;
    };
    // nut + 5 walls + ledges + wedges + one body per spinner and bar, two per seesaw
    const Case cases[] = {{1, 1 + 5 + 5 + 16 + 2 + 2, 3, 9 + 15 + 14 + 6},
                          {2, 1 + 5 + 7 + 10 + 3 + 2, 4, 17 + 8 + 14 + 6 + 4},
                          {3, 1 + 5 + 14 + 18 + 5 + 6, 8, 14 + 14 + 12 + 14 + 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        LevelPlay built(c.level);
        auto dump = play::dumpLevel(built.play(), c.level);
        std::size_t worldBodies = built.play().physicsWorld()->GetBodyCount();
        // The dump is held against the live world as well as the table, so a wrong table can be
        // told from a dump that leaves bodies out.
        EXPECT_EQ(dump["bodies"].size(), worldBodies);
        EXPECT_EQ(dump["bodies"].size(), c.bodies);
        EXPECT_EQ(dump["joints"].size(), c.joints);
        EXPECT_EQ(dump["holes"].size(), c.holes);
        EXPECT_EQ(built.play().getHolesGroup().members().size(), c.holes);
        // Joints name their bodies by index into the dump's own list, so the order of that list
        // matters. The moving piece must be body A and its fixed support body B, because Box2D
        // measures a revolute joint's angle as B relative to A; the signs in the limits test below
        // depend on this.
        for (const auto& joint : dump["joints"]) {
            EXPECT_EQ(dump["bodies"][joint["bodyA"].get<int>()]["type"], "dynamic");
            EXPECT_EQ(dump["bodies"][joint["bodyB"].get<int>()]["type"], "static");
        }
    }
}

TEST(MovingObstacles, HolesAreMadeAroundThePiecesAndStayWhenTheyTurn) {
    PieceBench bench(1);
    play::Spinner spinner(bench.context(), 400, 960);
    // The joint pins the spinner to the ground, so that the steps below turn it about its pivot
    // instead of letting it fall.
    spinner.makeJoint(bench.ground());
    play::Seesaw large(bench.context(), 700, 2187, 600);
    play::Seesaw small(bench.context(), 300, 1968, 220, 80);
    play::SingleSpin bar(bench.context(), 820, 2320);
    play::SingleSpin little(bench.context(), 240, 820, pi / 2, -pi / 2, true);

    struct Case {
        const char* why;
        // A reference, so the pieces above must outlive the table.
        play::MovingObstacle& piece;
        std::vector<scene::Vec2> holes;
    };
    // The spinner's holes lie 151.5 from its centre, a seventh of a turn apart, running from the
    // bottom to the right and up: the second is at 400 + 151.5 sin(2pi/7) = 518.45 and 960 + 151.5
    // cos(2pi/7) = 1054.46. The small seesaw's are 220 / 3 = 73.33 either side of x = 300. The
    // large one's row has its middle at 710, ten pixels right of the pivot.
    const Case cases[] = {
        {"spinner: seven on a circle, the first straight below",
         spinner,
         {{400, 1111.5}, {518.45, 1054.46}, {547.7, 926.29}, {465.73, 823.5}, {334.27, 823.5}, {252.3, 926.29},
          {281.55, 1054.46}}},
        {"large seesaw: a row that is not centred on the pivot",
         large,
         {{460, 2097}, {560, 2097}, {660, 2097}, {760, 2097}, {860, 2097}, {960, 2097}}},
        {"small seesaw: a third of its length either side", small, {{226.67, 1923}, {373.33, 1923}}},
        {"standard bar: above, below, above, below",
         bar,
         {{657.6, 2234.2}, {759.1, 2405.8}, {860.6, 2234.2}, {962.1, 2405.8}}},
        {"little bar: 99 px off its centre line", little, {{130, 721}, {198.75, 919}, {267.5, 721}, {336.25, 919}}},
    };
    // Twenty steps of 1/30 s at 3 rad/s turn the spinner by about 2 radians, well past the 1
    // radian demanded below. Without a real turn, unmoved holes would prove nothing.
    spinner.body()->SetAngularVelocity(3);
    for (int i = 0; i < 20; ++i) bench.world.Step(1.0f / 30, 8, 8);
    EXPECT_GT(std::abs(spinner.body()->GetAngle()), 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<play::Hole*> holes = c.piece.getHoles();
        ASSERT_EQ(holes.size(), c.holes.size());
        for (std::size_t i = 0; i < holes.size(); ++i) {
            EXPECT_NEAR(holes[i]->x, c.holes[i].x, 0.005) << "hole " << i;
            EXPECT_NEAR(holes[i]->y, c.holes[i].y, 0.005) << "hole " << i;
        }
    }
    EXPECT_EQ(small.getNumHoles(), 2);
    EXPECT_EQ(dynamic_cast<play::Base&>(*small.getBase()).pictureName(), "level1/Base/UprightTriangle");
    EXPECT_EQ(dynamic_cast<play::Base&>(*large.getBase()).pictureName(), "level1/Base/BaseImg");
}

// The lengths 499 and 500 sit on either side of the boundary, which itself belongs to the large
// kind. The size decides both the number of holes and how far the seesaw may tilt.
TEST(MovingObstacles, SeesawsAreSmallBelowFiveHundredPixels) {
    PieceBench bench(1);
    play::Seesaw shorter(bench.context(), 500, 500, 499);
    play::Seesaw longer(bench.context(), 500, 900, 500);
    EXPECT_TRUE(shorter.getIsSmall());
    EXPECT_EQ(shorter.getHoles().size(), 2u);
    EXPECT_DOUBLE_EQ(shorter.getLimit(), pi / 3);
    EXPECT_FALSE(longer.getIsSmall());
    EXPECT_EQ(longer.getHoles().size(), 6u);
    EXPECT_DOUBLE_EQ(longer.getLimit(), pi / 30);
}

TEST(MovingObstacles, JointsHoldThePiecesWithinTheirLimits) {
    // The joint angle grows as a piece turns the negative way; a piece's own angle stays within
    // [-upper, -lower] about the ground, and a seesaw's within its limit either way.
    struct Case {
        const char* why;
        int level;
        std::size_t index;                    // in the dynamic elements list
        bool limited;
        double lowest, highest;               // the piece's own angle, radians
    };
    const Case cases[] = {
        {"level 1 spinner turns freely", 1, 0, false, 0, 0},
        {"level 1 large seesaw tilts 6 degrees", 1, 2, true, -pi / 30, pi / 30},
        {"level 2 spinner with 3pi/2 and 0", 2, 1, true, -3 * pi / 2, 0},
        {"level 2 bar without limits", 2, 3, false, 0, 0},
        {"level 3 little bar within a quarter turn", 3, 0, true, -pi / 2, pi / 2},
        {"level 3 small seesaw tilts 60 degrees", 3, 5, true, -pi / 3, pi / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A fixed seed keeps the random start angles the same from run to run.
        LevelPlay built(c.level, 1, 11);
        play::MovingObstacle& piece = *built.play().getLevel()->getDynamicElements()[c.index];
        b2RevoluteJoint* joint = nullptr;
        double start = 0;
        if (auto* spinner = dynamic_cast<play::Spinner*>(&piece)) {
            joint = spinner->joint();
            // A spinner's start angle is drawn at random, so it is read from the body before any
            // step has moved it. A bar keeps the zero set above, and a seesaw starts at -pi / 10.
            start = spinner->body()->GetAngle();
        } else if (auto* bar = dynamic_cast<play::SingleSpin*>(&piece)) {
            joint = bar->joint();
        } else if (auto* seesaw = dynamic_cast<play::Seesaw*>(&piece)) {
            joint = seesaw->joint();
            start = -pi / 10;
        }
        // Also catches a piece that matched none of the three casts.
        ASSERT_NE(joint, nullptr);
        EXPECT_EQ(joint->IsLimitEnabled(), c.limited);
        if (!c.limited) continue;
        // joint angle = start - own angle
        EXPECT_NEAR(joint->GetLowerLimit(), start - c.highest, 1e-5);
        EXPECT_NEAR(joint->GetUpperLimit(), start - c.lowest, 1e-5);
    }

    // A start angle outside the range is brought to the nearest bound: the level 2 spinner to 0,
    // a large seesaw from -pi/10 to -pi/30.
    std::uint32_t seed = 1;
    // The reference points into the play passed in. In the search below that play is a temporary
    // which lives to the end of the loop condition, long enough to read the angle but not to keep
    // the reference.
    auto secondSpinner = [](LevelPlay& play) -> play::Spinner& {
        return dynamic_cast<play::Spinner&>(*play.play().getLevel()->getDynamicElements()[1]);
    };
    while (secondSpinner(*std::make_unique<LevelPlay>(2, 1, seed)).body()->GetAngle() < 0.5) ++seed;
    LevelPlay two(2, 1, seed);
    play::Spinner& spinner = secondSpinner(two);
    auto& seesaw = dynamic_cast<play::Seesaw&>(*two.play().getLevel()->getDynamicElements()[2]);
    // The bounds are reached by the joint solver over several steps, not at construction, so the
    // play has to run before the angles are read.
    two.step(45);
    EXPECT_NEAR(spinner.body()->GetAngle(), 0, 0.04);   // within the engine's 2 degree slop
    EXPECT_NEAR(seesaw.body()->GetAngle(), -pi / 30, 0.04);
}

TEST(Spinner, StartAngleIsFiniteForEveryDraw) {
    struct Case {
        double u, angle;
    };
    // k = 6u rounded half up; k = 0 (u below 1/12) would divide by zero.
    const Case cases[] = {{0, 0}, {0.08, 0}, {0.0834, pi}, {0.2, pi}, {0.25, pi / 2},
                          {0.5, pi / 3}, {0.75, pi / 5}, {0.9999, pi / 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u);
        double angle = play::Spinner::startAngle(c.u);
        EXPECT_TRUE(std::isfinite(angle));
        EXPECT_NEAR(angle, c.angle, 1e-12);
    }
    // A play whose first draw gives k = 0 builds a spinner standing as a plus sign.
    std::uint32_t seed = 0;
    while (scene::Random(seed).uniform() >= 1.0 / 12) ++seed;
    PieceBench bench(1, seed);
    play::Spinner spinner(bench.context(), 400, 960);
    EXPECT_EQ(spinner.body()->GetAngle(), 0);
    EXPECT_EQ(spinner.angle, 0);
}

TEST(Spinner, AnnouncesEachTurningWithItsSound) {
    struct Phase {
        float spin;                           // rad/s held for the phase
        int updates;
    };
    struct Case {
        const char* why;
        std::vector<Phase> phases;
        std::vector<int> soundAt;             // updates (from 1) that play "spinner1"
    };
    // Updates are counted across the phases. In the fourth case the spin slows to 0.005 in updates
    // 11 to 20 without stopping, so the turning from 21 stays silent; the full stop at update 31
    // is what lets 32 sound. In the third case the interval of 31 runs from the second sound: 42 +
    // 31 = 73.
    const Case cases[] = {
        {"anticlockwise: once, however long", {{-2, 100}}, {1}},
        {"clockwise: again every 31 updates", {{2, 100}}, {1, 32, 63, 94}},
        {"clockwise after a long rest: two updates in a row", {{0, 40}, {2, 40}}, {41, 42, 73}},
        {"again only after a complete stop", {{-2, 10}, {-0.005f, 10}, {-2, 10}, {0, 1}, {-2, 5}}, {1, 32}},
        {"slowing below the threshold is not a stop", {{-2, 5}, {0.001f, 5}, {-2, 5}}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PieceBench bench(1);
        play::Spinner spinner(bench.context(), 400, 960);
        std::vector<int> heard;
        int update = 0;
        for (const Phase& phase : c.phases) {
            for (int i = 0; i < phase.updates; ++i) {
                ++update;
                // Set again before each update, and the world is never stepped, so the piece sees
                // exactly the phase's spin, free of damping or contacts.
                spinner.body()->SetAngularVelocity(phase.spin);
                std::size_t before = bench.sounds.played.size();
                spinner.update(bench.engine());
                // Notes the update once however many sounds it plays; the names are checked after
                // the phases.
                if (bench.sounds.played.size() > before) heard.push_back(update);
            }
        }
        EXPECT_EQ(heard, c.soundAt);
        for (const std::string& name : bench.sounds.played) EXPECT_EQ(name, "spinner1");
    }
}

TEST(MovingObstacles, BarsAndSeesawsSoundOnceUntilTheyStop) {
    PieceBench bench(1);
    play::SingleSpin bar(bench.context(), 820, 2320);
    play::Seesaw seesaw(bench.context(), 700, 1000, 600);
    struct Turner {
        const char* why;
        play::MovingObstacle& piece;
        b2Body* body;
    };
    // The body is kept beside each piece so that one loop can drive both kinds without casting.
    const Turner turners[] = {{"single bar", bar, bar.body()}, {"seesaw", seesaw, seesaw.body()}};
    for (const Turner& t : turners) {
        SCOPED_TRACE(t.why);
        // Both pieces play into the same log, so the bar's sounds must go before the seesaw's are
        // counted.
        bench.sounds.played.clear();
        auto run = [&](float spin, int updates) {
            for (int i = 0; i < updates; ++i) {
                t.body->SetAngularVelocity(spin);
                t.piece.update(bench.engine());
            }
        };
        // Unlike a clockwise spinner, which sounds again after 31 updates, these pieces stay
        // silent through all 60. Passing slowly through to the other direction does not count as a
        // new turning either.
        run(1.5f, 60);
        run(0.005f, 10);                      // slow, but not at rest
        run(-1.5f, 60);
        ASSERT_EQ(bench.sounds.played.size(), 1u);
        // One update at exactly zero is enough to arm the sound again, so the next turning brings
        // the count to two.
        run(0, 1);
        run(1.5f, 5);
        ASSERT_EQ(bench.sounds.played.size(), 2u);
        for (const std::string& name : bench.sounds.played) {
            // Any of the three names will do, for the bar as well as for the seesaw, so the test
            // does not depend on which one is picked.
            EXPECT_TRUE(name == "seesaw1" || name == "seesaw2" || name == "seesaw3") << name;
        }
    }
}
