// The counter's plate over the play: as wide at every time it shows (up to 9.99 s, decimals
// dropped or not), its figures in cells as wide as the widest (the font's own figures are
// proportional, so the plate jittered as the time ran). The way the arrow points, and the arrow
// kept off level 1's cards.
#include "platform/Clock.h"
#include "platform/ForwardingGraphics.h"
#include "platform/Services.h"
#include "play/Game.h"
#include "play/PlayState.h"
#include "play/SilentSounds.h"
#include "scene/Canvas.h"
#include "support/Headless.h"
#include "views/PlayGuide.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The stage's graphics, with the rectangles and the triangles filled on them noted.
class NotedFills final : public platform::ForwardingGraphics {
public:
    using ForwardingGraphics::ForwardingGraphics;
    std::vector<platform::RectF> fills;
    std::vector<platform::PointF> triangles;   // every corner of the filled triangles

    void fillRect(platform::RectF rect, platform::Color colour) override {
        fills.push_back(rect);
        target.fillRect(rect, colour);
    }
    void fillTriangles(const std::vector<platform::PointF>& vertices, platform::Color colour) override {
        triangles.insert(triangles.end(), vertices.begin(), vertices.end());
        target.fillTriangles(vertices, colour);
    }
    void present() override {}
    bool saveScreenshot(const std::string&) override { return false; }
};

// One play of level 1 on a 960 x 640 stage at a density, drawn on noted graphics.
struct GuidedPlay {
    explicit GuidedPlay(int density) : dpi(density), runtime(options(density)), graphics(runtime.services().graphics) {}
    static testsupport::HeadlessOptions options(int dpi) {
        testsupport::HeadlessOptions made;
        made.dpi = dpi;
        return made;
    }
    void update() {
        clock.advanceUpdates();
        game.update();
    }

    const int dpi;
    testsupport::HeadlessRuntime runtime;
    NotedFills graphics;
    platform::ManualClock clock;
    play::SilentSounds sounds;
    play::Game game{play::GameSetup{.clock = clock, .graphics = graphics, .sounds = sounds, .dpi = dpi, .stageWidth = 960,
                                    .stageHeight = 640, .seed = 7}};
    views::PlayGuide guide;
};

} // namespace

TEST(PlayGuide, TheCountersPlateKeepsItsWidthAsTheTimeRuns) {
    for (const int dpi : {160, 320}) {
        SCOPED_TRACE(dpi);
        GuidedPlay p(dpi);
        std::set<std::string> times;
        std::set<float> widths;
        for (int update = 0; update < 90; ++update) {
            p.update();
            const std::string shown = p.game.play()->getCountText()->text();
            p.graphics.fills.clear();
            p.guide.drawCounterOnly(p.graphics, p.game);
            ASSERT_EQ(p.graphics.fills.size(), 1u) << "the plate";
            times.insert(shown);
            widths.insert(p.graphics.fills.front().w);
        }
        EXPECT_GE(times.size(), 60u) << "the time ran";
        EXPECT_EQ(widths.size(), 1u) << "one width for every time shown";
    }
}

// A ledge to the right, a drop, then back left below it: the arrow goes on along the way, and a
// nut that has dropped off the ledge early is not sent back up to it.
TEST(PlayGuide, TheArrowPointsOnAlongTheWayNeverBack) {
    const play::Route route({{0, 100}, {400, 100}, {400, 500}, {0, 500}});
    const scene::Vec2 goal{0, 600};
    struct Case {
        const char* why;
        play::Route route;
        scene::Vec2 nut, way;
    };
    const Case cases[] = {
        {"along the ledge", route, {100, 100}, {1, 0}},
        {"round the bend, towards the drop", route, {400, 200}, {0, 1}},
        {"dropped below the ledge: on along it, not up", route, {200, 300}, {1, 0}},
        {"past the route's end: at its end", route, {-200, 500}, {1, 0}},
        {"no route: at the goal", play::Route{}, {0, 300}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const scene::Vec2 way = views::PlayGuide::wayOn(c.route, c.nut, goal);
        EXPECT_NEAR(way.x, c.way.x, 1e-6);
        EXPECT_NEAR(way.y, c.way.y, 1e-6);
    }
}

// Level 1's second card lies at the nut's height, where the arrow stands at the stage's edge: the
// arrow slides clear of it (it covered "finger" at 240 dpi) and of every other card, at every density.
TEST(PlayGuide, TheArrowCoversNoCard) {
    for (const int dpi : {160, 240, 320}) {
        SCOPED_TRACE(dpi);
        GuidedPlay p(dpi);
        int drawn = 0;
        for (int update = 0; update < 120; ++update) {
            p.update();
            p.graphics.triangles.clear();
            p.guide.draw(p.graphics, p.game);
            if (p.graphics.triangles.empty()) continue;
            ++drawn;
            const scene::Canvas canvas(p.graphics, p.game.engine().shownCamera(), p.game.engine().viewScale());
            for (const platform::RectF& card : views::PlayGuide::cardsOnStage(canvas, *p.game.play())) {
                for (const platform::PointF corner : p.graphics.triangles)
                    ASSERT_FALSE(corner.x > card.x && corner.x < card.x + card.w && corner.y > card.y &&
                                 corner.y < card.y + card.h)
                        << "update " << update << ": the arrow's corner (" << corner.x << ", " << corner.y
                        << ") lies on a card at (" << card.x << ", " << card.y << ")";
            }
        }
        EXPECT_GT(drawn, 0) << "the arrow showed";
    }
}
