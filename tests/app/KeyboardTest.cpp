// Keyboard use and hover on the screens: Tab and the arrows move a visible focus mark between
// buttons and check boxes, Return and Space press the marked one as a tap would, the pointer
// going down hides the mark; the mouse's hover shows on buttons, and touch never hovers.
#include "app/Main.h"
#include "support/ScreenHarness.h"
#include "ui/Button.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ScreenHarness;

std::string marked(ScreenHarness& h) {
    ui::Component* element = h.driver().screen()->focusedElement();
    return element && h.driver().screen()->focusShown() ? element->getName() : std::string("none");
}

// The menu's buttons sit two by two: play, options / high scores, campaign.
TEST(Keyboard, TabAndTheArrowsMoveTheMarkAcrossTheMenu) {
    struct Case {
        std::vector<std::string> keys;
        std::string marked;
    };
    const Case cases[] = {
        {{}, "none"},
        {{"Tab"}, "playButton"},
        {{"Tab", "Tab"}, "optionsButton"},
        {{"Tab", "Shift+Tab"}, "campaignButton"},   // wraps round to the last
        {{"Down"}, "playButton"},                   // the first arrow shows the mark first
        {{"Down", "Right"}, "optionsButton"},
        {{"Down", "Down"}, "highScoresButton"},
        {{"Down", "Down", "Right"}, "campaignButton"},
        {{"Down", "Left"}, "playButton"},           // nothing that way: the mark stays
        {{"Down", "Down", "Right", "Up"}, "optionsButton"},
    };
    ScreenHarness h;
    h.toMenu();
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& key : c.keys) trace += key + " ";
        SCOPED_TRACE(trace);
        h.driver().pointer(platform::PointerEvent::Phase::Down, 1, 1);   // hides the mark again
        h.driver().pointer(platform::PointerEvent::Phase::Up, 1, 1);
        for (const auto& key : c.keys) h.driver().key(key);
        EXPECT_EQ(marked(h), c.marked);
    }
}

TEST(Keyboard, ReturnAndSpacePressTheMarkedButtonOrCheckBoxAsATapWould) {
    ScreenHarness h;
    h.toMenu();
    h.driver().takeSounds();
    h.driver().key("Tab");
    h.driver().key("Tab");
    ASSERT_EQ(marked(h), "optionsButton");
    h.driver().key("Return");
    h.settle();
    EXPECT_EQ(h.screen(), "OptionsView");
    EXPECT_EQ(h.driver().takeSounds(), std::vector<std::string>{"buttonpress"});

    // The first check box of the options, by Tab from nothing marked.
    auto* screen = h.driver().screen();
    std::string box;
    for (int i = 0; i < 8 && box.empty(); ++i) {
        h.driver().key("Tab");
        if (screen->focusedElement() && screen->focusedElement()->describeChecked()) box = marked(h);
    }
    ASSERT_FALSE(box.empty()) << "a check box takes the mark";
    const bool before = *screen->find(box)->describeChecked();
    h.driver().key("Space");
    EXPECT_EQ(*screen->find(box)->describeChecked(), !before);
    h.driver().key("Keypad Enter");
    EXPECT_EQ(*screen->find(box)->describeChecked(), before);

    h.driver().back();                          // Escape stays the back key
    h.settle();
    EXPECT_EQ(h.screen(), "MenuView");
}

TEST(Hover, TheMouseOverAButtonShowsItAndTouchNeverHovers) {
    ScreenHarness h;
    h.toMenu();
    auto* screen = h.driver().screen();
    auto& play = dynamic_cast<ui::Button&>(*screen->find("playButton"));
    const auto centre = screen->stageCentre(play);
    const float s = float(h.services().display.scale());
    using Phase = platform::PointerEvent::Phase;
    h.driver().pointer(Phase::Move, centre.x / s, centre.y / s);
    EXPECT_EQ(play.getLook(), ui::Button::Look::Over);
    h.driver().pointer(Phase::Move, 2, 2);
    EXPECT_EQ(play.getLook(), ui::Button::Look::Up);

    // A finger: down, moves while down, up; no hover before, during or after.
    h.driver().pointer(Phase::Down, 2, 2);
    h.driver().pointer(Phase::Move, centre.x / s, centre.y / s);
    EXPECT_EQ(play.getLook(), ui::Button::Look::Up);
    h.driver().pointer(Phase::Up, centre.x / s, centre.y / s);
    EXPECT_EQ(play.getLook(), ui::Button::Look::Up);
    EXPECT_EQ(h.screen(), "MenuView");
}

} // namespace
