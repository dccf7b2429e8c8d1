// The layout: constraints in layout units at every density, and columns that stack only the
// children shown in the screen's state.
#include "support/Headless.h"
#include "ui/Group.h"
#include "ui/Screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The stage stays at 960 by 640 pixels while the density changes, so the layout area shrinks: 960
// by 640 units at 160 dpi, 640 by about 427 at 240, and 480 by 320 at 320.
TEST(Layout, ConstraintsPlaceAndStretchInLayoutUnitsAtEveryDensity) {
    for (int dpi : {160, 240, 320}) {
        SCOPED_TRACE(dpi);
        testsupport::HeadlessOptions options;
        options.dpi = dpi;
        options.stage = {960, 640};
        testsupport::HeadlessRuntime runtime(options);
        auto& services = runtime.services();
        const ui::Context context{services.graphics, services.display, services.clock};
        ui::Screen screen(context, "Layout");
        const float w = 960.0f / float(dpi / 160.0), h = 640.0f / float(dpi / 160.0);
        auto& pinned = screen.root().add(std::make_unique<ui::Group>("pinned"));
        pinned.setSize(40, 20);
        pinned.constraints().right = 10;
        pinned.constraints().bottom = 5;
        auto& stretched = screen.root().add(std::make_unique<ui::Group>("stretched"));
        // Holding both sides fixes the width at w - 8 - 8, so only the height is set by hand.
        stretched.constraints() = {.left = 8, .right = 8, .top = 30};
        stretched.setHeight(12);
        auto& centred = screen.root().add(std::make_unique<ui::Group>("centred"));
        centred.setSize(100, 50);
        centred.centred(0, 20);
        screen.layout();
        // The right edge lies 10 units in and the group is 40 wide, hence w - 50; likewise 5 and
        // 20 give h - 25.
        EXPECT_FLOAT_EQ(pinned.getBounds().x, w - 50);
        EXPECT_FLOAT_EQ(pinned.getBounds().y, h - 25);
        EXPECT_FLOAT_EQ(stretched.getBounds().w, w - 16);
        EXPECT_FLOAT_EQ(centred.getBounds().x, (w - 100) / 2);
        EXPECT_FLOAT_EQ(centred.getBounds().y, (h - 50) / 2 + 20);
        // The pointer arrives in stage pixels and is matched in layout units.
        const ui::PointF middle = screen.stageCentre(centred);
        EXPECT_FLOAT_EQ(middle.x, 480);
        // The offset of 20 is in layout units and grows with density: at 320 dpi it is 40 pixels,
        // so the centre lies at 360.
        EXPECT_FLOAT_EQ(middle.y, 320 + 20 * float(dpi / 160.0));
    }
}

// Moves one screen from a state that leaves out the middle child to one that includes it, with a
// fresh layout after the change so that the positions follow.
TEST(Layout, AColumnStacksOnlyTheChildrenShownInTheState) {
    testsupport::HeadlessRuntime runtime;
    auto& services = runtime.services();
    const ui::Context context{services.graphics, services.display, services.clock};
    ui::Screen screen(context, "Layout", "one");
    auto& column = screen.root().add(std::make_unique<ui::Group>("column", ui::Group::Layout::Vertical));
    column.at(0, 0);
    column.setGap(5);
    auto& first = column.add(std::make_unique<ui::Group>("first"));
    first.setSize(10, 10);
    auto& onlyInTwo = column.add(std::make_unique<ui::Group>("two"));
    onlyInTwo.setSize(10, 30);
    onlyInTwo.includeIn({"two"});
    auto& last = column.add(std::make_unique<ui::Group>("last"));
    last.setSize(10, 10);
    screen.layout();
    // The first child's 10 plus one gap of 5. The absent child takes up neither its height nor a
    // gap, which would have given 20.
    EXPECT_FLOAT_EQ(last.getBounds().y, 15);
    EXPECT_FALSE(screen.isShown(onlyInTwo));
    screen.setState("two");
    screen.layout();
    // Now 10 + 5 + 30 + 5, with a gap on either side of the middle child.
    EXPECT_FLOAT_EQ(last.getBounds().y, 50);
    EXPECT_TRUE(screen.isShown(onlyInTwo));
    // Hiding by visibility works apart from states: the first child belongs to this state, yet
    // drops out of the names.
    first.setVisible(false);
    EXPECT_EQ(screen.names(), (std::vector<std::string>{"column", "two", "last"}));
}
