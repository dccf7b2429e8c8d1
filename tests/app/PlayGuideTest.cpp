// The counter's plate over the play: as wide at every time it shows (up to 9.99 s, decimals
// dropped or not), its figures in cells as wide as the widest (the font's own figures are
// proportional, so the plate jittered as the time ran). The way the arrow points, and the arrow
// kept off level 1's cards.
#include "platform/Clock.h"
#include "platform/Services.h"
#include "play/Game.h"
#include "play/PlayState.h"
#include "play/SilentSounds.h"
#include "play/levels/ALevel.h"
#include "scene/Canvas.h"
#include "support/Headless.h"
#include "views/PlayGuide.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The stage's graphics, with the rectangles filled on them noted.
class NotedFills final : public platform::Graphics {
public:
    explicit NotedFills(platform::Graphics& target) : target(target) {}
    std::vector<platform::RectF> fills;
    std::vector<platform::PointF> triangles;   // every corner of the filled triangles

    const std::string& assetDir() const override { return target.assetDir(); }
    platform::ImagePtr loadImage(const std::string& path) override { return target.loadImage(path); }
    platform::FontPtr loadFont(const std::string& path, int size) override { return target.loadFont(path, size); }
    platform::ImagePtr makeText(const platform::Font& font, const std::string& text, platform::Color colour) override {
        return target.makeText(font, text, colour);
    }
    platform::PointF measureText(const platform::Font& font, const std::string& text) const override {
        return target.measureText(font, text);
    }
    platform::ImagePtr makeImage(int width, int height, const std::vector<std::uint32_t>& rgba) override {
        return target.makeImage(width, height, rgba);
    }
    int width() const override { return target.width(); }
    int height() const override { return target.height(); }
    void clear(platform::Color colour) override { target.clear(colour); }
    using Graphics::drawImage;
    void drawImage(const platform::Image& image, platform::RectF source, platform::RectF destination,
                   const platform::DrawOptions& options) override {
        target.drawImage(image, source, destination, options);
    }
    void fillRect(platform::RectF rect, platform::Color colour) override {
        fills.push_back(rect);
        target.fillRect(rect, colour);
    }
    void strokeRect(platform::RectF rect, platform::Color colour) override { target.strokeRect(rect, colour); }
    void drawLine(platform::PointF from, platform::PointF to, platform::Color colour) override {
        target.drawLine(from, to, colour);
    }
    void drawPolyline(const std::vector<platform::PointF>& points, bool closed, platform::Color colour) override {
        target.drawPolyline(points, closed, colour);
    }
    void fillTriangles(const std::vector<platform::PointF>& vertices, platform::Color colour) override {
        triangles.insert(triangles.end(), vertices.begin(), vertices.end());
        target.fillTriangles(vertices, colour);
    }
    void setClip(std::optional<platform::RectF> clip) override { target.setClip(clip); }
    void present() override {}
    bool saveScreenshot(const std::string&) override { return false; }

private:
    platform::Graphics& target;
};

} // namespace

TEST(PlayGuide, TheCountersPlateKeepsItsWidthAsTheTimeRuns) {
    for (const int dpi : {160, 320}) {
        SCOPED_TRACE(dpi);
        testsupport::HeadlessOptions options;
        options.dpi = dpi;
        testsupport::HeadlessRuntime runtime(options);
        NotedFills graphics(runtime.services().graphics);
        platform::ManualClock clock;
        play::SilentSounds sounds;
        play::Game game(play::GameSetup{.clock = clock, .graphics = graphics, .sounds = sounds, .dpi = dpi,
                                        .stageWidth = 960, .stageHeight = 640, .seed = 7});
        views::PlayGuide guide;
        std::set<std::string> times;
        std::set<float> widths;
        for (int update = 0; update < 90; ++update) {
            clock.advanceUpdates();
            game.update();
            const std::string shown = game.play()->getCountText()->text();
            graphics.fills.clear();
            guide.drawCounterOnly(graphics, game);
            ASSERT_EQ(graphics.fills.size(), 1u) << "the plate";
            times.insert(shown);
            widths.insert(graphics.fills.front().w);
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
        testsupport::HeadlessOptions options;
        options.dpi = dpi;
        testsupport::HeadlessRuntime runtime(options);
        NotedFills graphics(runtime.services().graphics);
        platform::ManualClock clock;
        play::SilentSounds sounds;
        play::Game game(play::GameSetup{.clock = clock, .graphics = graphics, .sounds = sounds, .dpi = dpi,
                                        .stageWidth = 960, .stageHeight = 640, .seed = 7});
        views::PlayGuide guide;
        int drawn = 0;
        for (int update = 0; update < 120; ++update) {
            clock.advanceUpdates();
            game.update();
            graphics.triangles.clear();
            guide.draw(graphics, game);
            if (graphics.triangles.empty()) continue;
            ++drawn;
            const scene::Canvas canvas(graphics, game.engine().shownCamera(), game.engine().viewScale());
            for (const auto& note : game.play()->getLevel()->instructionSprites()) {
                const platform::RectF card = canvas.toStage(note->box());
                for (const platform::PointF corner : graphics.triangles)
                    ASSERT_FALSE(corner.x > card.x && corner.x < card.x + card.w && corner.y > card.y &&
                                 corner.y < card.y + card.h)
                        << "update " << update << ": the arrow's corner (" << corner.x << ", " << corner.y
                        << ") lies on a card at (" << card.x << ", " << card.y << ")";
            }
        }
        EXPECT_GT(drawn, 0) << "the arrow showed";
    }
}
