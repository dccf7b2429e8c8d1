// Hit areas for a thumb: a small target takes presses in a box of at least the platform's 48
// points about it, kept 8 points inside the stage, shared with a neighbour by nearness, and never
// through an overlay drawn above it; a press on a target's own box is always that target's.
#include "support/Headless.h"
#include "ui/Group.h"
#include "ui/Screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Presses {
    int first = 0, second = 0, blocked = 0;
};

ui::Group& target(ui::Group& parent, const std::string& name, float x, float y, float w, float h, int& count) {
    auto& element = parent.add(std::make_unique<ui::Group>(name));
    element.at(x, y);
    element.setSize(w, h);
    element.onClick = [&count] { ++count; };
    return element;
}

} // namespace

TEST(HitArea, GrowsToAThumbInsideTheStageAndSharesByNearness) {
    // A phone's browser at 2.625 device pixels a CSS pixel, 320 dpi: 48 points are 63 units.
    testsupport::HeadlessOptions options;
    options.dpi = 320;
    options.stage = {2402, 1082};
    testsupport::HeadlessRuntime runtime(options);
    auto& services = runtime.services();
    services.display.pointPixels = 2.625;
    const ui::Context context{services.graphics, services.display, services.clock};
    ui::Screen screen(context, "Targets");
    Presses presses;
    // Two 20-unit check boxes 30 units apart, and a small button in the bottom-left corner.
    auto& first = target(screen.root(), "first", 300, 200, 20, 20, presses.first);
    auto& second = target(screen.root(), "second", 300, 230, 20, 20, presses.second);
    auto& corner = target(screen.root(), "corner", 2, 1082 / 2 - 22, 20, 20, presses.blocked);
    screen.layout();
    const double least = 48 * 2.625 / 2;
    const ui::RectF area = screen.hitArea(corner);
    EXPECT_NEAR(area.w, least, 1e-3);
    EXPECT_NEAR(area.h, least, 1e-3);
    EXPECT_NEAR(area.x, 8 * 2.625 / 2, 1e-3) << "kept inside the margin";
    EXPECT_LE(area.y + area.h, 1082 / 2 - 8 * 2.625 / 2 + 1e-3);

    struct Case { const char* why; ui::PointF at; const ui::Component* lands; };
    const Case cases[] = {
        {"on its own box", {310, 210}, &first},
        {"beside the box, within its area", {300 - 20, 210}, &first},
        {"between the two, nearer the first", {310, 222}, &first},
        {"between the two, nearer the second", {310, 228}, &second},
        {"below the second, within its area", {310, 250 + 15}, &second},
        {"beyond every area", {310, 200 - 40}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(screen.pressTarget(c.at), c.lands);
    }
    // A press and its release inside the grown area is a click.
    const float s = 2;
    screen.onPointer({platform::PointerEvent::Phase::Down, 280 * s, 210 * s});
    screen.onPointer({platform::PointerEvent::Phase::Up, 281 * s, 210 * s});
    EXPECT_EQ(presses.first, 1);

    // An overlay drawn above keeps every press beside its own targets, grown or not.
    auto& overlay = screen.root().add(std::make_unique<ui::Group>("overlay"));
    overlay.constraints() = {.left = 0, .right = 0, .top = 0, .bottom = 0};
    overlay.onPress = [&presses] { ++presses.blocked; };
    int panelPresses = 0;
    auto& onPanel = target(overlay, "onPanel", 600, 300, 20, 20, panelPresses);
    screen.layout();
    EXPECT_EQ(screen.pressTarget({300 - 20, 210}), &overlay);
    EXPECT_EQ(screen.pressTarget({600 - 15, 310}), &onPanel);
}
