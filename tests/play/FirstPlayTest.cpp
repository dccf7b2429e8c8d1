// A player new to the game, who presses only what the screen shows, finishes level 1 with the
// Normal nut in good time by following the arrow over the play.
#include "play/levels/ALevel.h"
#include "play/pieces/Finger.h"
#include "play/pieces/Hole.h"
#include "play/Route.h"
#include "support/PlayHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <optional>
#include <utility>
#include <vector>

namespace {

using testsupport::PlayHarness;
using scene::Vec2;

double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

// The rule, as a person would follow it by looking at the screen:
//  - wait until the nut has (nearly) stopped: half a second below 1 m/s;
//  - press the hole on the screen nearest the nut, if one lies within a finger's reach of it;
//  - take the finger round the nut on the hole's side to behind it (away from the arrow), then
//    push it through the nut the way the arrow points, each part of the stroke taking 0.4 s;
//    hold a moment and let go.
class NewPlayer {
public:
    explicit NewPlayer(PlayHarness& play) : h(play) {}

    // One update of the player's looking and pressing, then of the play.
    void turn() {
        play::PlayState& state = h.play();
        if (!path.empty()) {
            continueStroke();
        } else if (settled() && !state.isFinished()) {
            startStroke();
        }
        h.step();
    }
    int strokes = 0;                          // presses made

private:
    bool settled() {
        const Vec2 v = h.nut().getVelocity();
        stillFor = v.length() < 1 ? stillFor + 1 : 0;
        return stillFor >= 15;
    }

    bool onScreen(Vec2 point) {
        const scene::Camera& camera = h.engine().camera();
        return point.x >= camera.scroll.x && point.x <= camera.scroll.x + camera.width && point.y >= camera.scroll.y &&
               point.y <= camera.scroll.y + camera.height;
    }

    void startStroke() {
        const Vec2 nut = h.nutCentre();
        const Vec2 way = h.play().getLevel()->getRoute().direction(nut);
        if (way == Vec2{}) return;
        std::optional<Vec2> chosen;
        double nearest = play::Finger::outerrad + play::Nut::radius;
        for (scene::DisplayObject* member : h.play().getHolesGroup().members()) {
            const auto* hole = dynamic_cast<const play::Hole*>(member);
            if (!hole || !hole->isClosed()) continue;
            const Vec2 centre{hole->x, hole->y};
            const double distance = (nut - centre).length();
            if (!onScreen(centre) || distance >= nearest) continue;
            nearest = distance;
            chosen = centre;
        }
        if (!chosen) return;
        // Round the nut on the hole's side, to behind it, then through it along the arrow.
        Vec2 side{-way.y, way.x};
        if (dot(*chosen - nut, side) < 0) side = side * -1;
        constexpr double clear = play::Nut::radius + play::Finger::size + 10;
        path = {*chosen, nut + side * clear, nut + (side - way) * clear, nut - way * clear, nut + way * 150};
        h.press(*chosen);
        age = 0;
        ++strokes;
        stillFor = 0;
    }

    void continueStroke() {
        constexpr int legUpdates = 12, holdUpdates = 8;
        ++age;
        const int legs = int(path.size()) - 1;
        if (age <= legs * legUpdates) {
            const int leg = (age - 1) / legUpdates;
            const double t = double(age - leg * legUpdates) / legUpdates;
            h.move(path[leg] + (path[leg + 1] - path[leg]) * t);
        } else if (age > legs * legUpdates + holdUpdates) {
            h.release();
            path.clear();
        }
    }

    PlayHarness& h;
    std::vector<Vec2> path;                   // the finger's way while pressed; empty while up
    int age = 0;                              // updates since the press
    int stillFor = 0;
};

TEST(FirstPlay, ANewPlayerFollowingTheArrowFinishesLevelOneWithinThreeMinutes) {
    // Each seed turns the spinners differently; each stage and density shows another part of the level.
    struct Case {
        std::uint32_t seed;
        int dpi;
        std::pair<int, int> stage;
    };
    const Case cases[] = {{11, 160, {960, 640}}, {1, 160, {960, 640}}, {2, 160, {960, 640}}, {3, 160, {960, 640}},
                          {4, 240, {1280, 720}}, {5, 320, {1280, 720}}, {6, 240, {1920, 1080}}, {7, 320, {1920, 1080}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " at " << c.dpi << " dpi on " << c.stage.first << "x"
                                        << c.stage.second);
        testsupport::HeadlessOptions options;
        options.seed = c.seed;
        options.dpi = c.dpi;
        options.stage = c.stage;
        PlayHarness h(1, 1, options);
        NewPlayer player(h);
        constexpr int limit = 3 * 60 * 30;
        int updates = 0;
        while (h.host().wins.empty() && h.host().losses == 0 && updates < limit) {
            player.turn();
            ++updates;
        }
        ASSERT_EQ(h.host().wins.size(), 1u) << "stuck at " << h.nutCentre().x << ", " << h.nutCentre().y;
        std::printf("seed %u, %d dpi, %dx%d: won in %s s of play, %d presses\n", c.seed, c.dpi, c.stage.first,
                    c.stage.second, h.host().wins.front().toText().c_str(), player.strokes);
    }
}

// The arrow's way: from the nearest point of the route, a fixed distance on, across bends.
TEST(Route, PointsOnAlongTheWayFromItsNearestPoint) {
    const play::Route route({{0, 0}, {100, 0}, {100, 300}});
    const double on = play::Route::lookAhead;
    struct Case {
        const char* why;
        Vec2 from, expected;
    };
    const Case cases[] = {
        {"on the first leg", {10, 5}, {100, 10 + on - 100}},
        {"below the first leg, still sent along it", {-40, 30}, {100, on - 100}},
        {"past the bend", {120, 200}, {100, 300}},
        {"beyond the end", {100, 400}, {100, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Vec2 ahead = route.ahead(c.from, on);
        EXPECT_NEAR(ahead.x, c.expected.x, 1e-9);
        EXPECT_NEAR(ahead.y, c.expected.y, 1e-9);
    }
    EXPECT_EQ(route.direction({100, 300}), Vec2{});
    EXPECT_EQ(play::Route().ahead({5, 6}, on), (Vec2{5, 6}));
}

} // namespace

namespace {

// Whether a circle and a rectangle share any point.
bool touches(const scene::Rect& box, Vec2 centre, double radius) {
    const double nearestX = std::clamp(centre.x, box.x, box.right());
    const double nearestY = std::clamp(centre.y, box.y, box.bottom());
    return (Vec2{nearestX, nearestY} - centre).length() < radius;
}

} // namespace

// The first two notes lie wholly in the first view, clear of the side columns, at every density
// on the three stages; the third is wholly in or wholly out; no two overlap; and the first leaves
// its hole's ring free.
TEST(FirstPlay, TheInstructionsLieWhollyInTheFirstViewAtEveryDensityAndStage) {
    for (const auto& stage : {std::pair{960, 640}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
        for (const int dpi : {160, 240, 320}) {
            SCOPED_TRACE(testing::Message() << dpi << " dpi on " << stage.first << "x" << stage.second);
            testsupport::HeadlessOptions options;
            options.dpi = dpi;
            options.stage = stage;
            PlayHarness h(1, 1, options);
            const scene::Camera& camera = h.engine().camera();
            const double left = std::max(camera.scroll.x, 100.0), top = camera.scroll.y;
            const double right = std::min(camera.scroll.x + camera.width, play::PlayState::gameWidth - 90.0);
            const double bottom = camera.scroll.y + camera.height;
            std::vector<scene::Rect> notes;
            for (scene::DisplayObject* member : h.play().getLevel()->getInstructions()->members())
                notes.push_back(dynamic_cast<scene::Sprite&>(*member).box());
            ASSERT_EQ(notes.size(), 3u);
            for (std::size_t i = 0; i < notes.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "note " << i + 1);
                const scene::Rect& note = notes[i];
                const bool whollyIn = note.x >= left && note.right() <= right && note.y >= top && note.bottom() <= bottom;
                const bool whollyOut = note.x >= right || note.y >= bottom;
                EXPECT_TRUE(whollyIn || (i == 2 && whollyOut))
                    << note.x << ".." << note.right() << " x " << note.y << ".." << note.bottom();
                for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(note.overlaps(notes[j])) << "and note " << j + 1;
            }
            EXPECT_FALSE(touches(notes[0], {200, 170}, play::Hole::innerRad)) << "the first hole's ring";
        }
    }
}
