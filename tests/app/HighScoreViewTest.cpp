// HighScoreView without a signed-in player: the record line and the offline list of the three
// rivals beside the player's own record, for every level and nut type.
#include "app/Main.h"
#include "support/ScreenHarness.h"
#include "views/HighScoreView.h"

#include <gtest/gtest.h>

using testsupport::ScreenHarness;

namespace {

// Opens the high score screen with no player signed in, picks a level and nut by tapping as a
// player would, and compares the texts on screen with fixed expectations. Records go into the
// store through the harness, and a tap on an arrow or nut makes the screen load them again. The
// offline list merges the player's record into the rivals' scores in ascending order, while the
// record line shows the player's record alone.
void openScores(ScreenHarness& h) {
    h.open(views::HighScoreView::factory(h.main()));
    ASSERT_EQ(h.screen(), "HighScoreView");
}

// Expects a freshly opened screen on level 1, since it counts taps from there: level 3 takes two
// presses of the right arrow. The nut is tapped even when it is Normal, so each case ends with a
// reload.
void show(ScreenHarness& h, int level, int nut) {
    for (int i = 1; i < level; ++i) h.driver().tap("arrowRight");
    h.driver().tap(nut == 1 ? "normalNutColour" : nut == 2 ? "touchyNutColour" : "bombNutColour");
    h.wait(0);
}

} // namespace

TEST(HighScoreOffline, ListsTheRivalsAndThePlayersRecordLowestFirst) {
    struct Case {
        const char* why;
        int level, nut;
        // Empty leaves the store without a record, which differs from the stored -1 of the last
        // case; both must read as N/A.
        std::optional<double> record;
        const char* list;
        const char* label;
        const char* line;
    };
    // The player's row is placed by value: 35 falls between 31.25 and 42.11, while 1.13 comes
    // before all three rivals. Rival times keep their own number of decimals (29s, 41.3s), the
    // player's time is padded to two (35.00s), and Touchy scores are bare counts.
    const Case cases[] = {
        {"own record 35", 1, 1, 35, "Pimbo 31.25s You 35.00s Zarla 42.11s Tibbleton 57.97s", "labelTimeValue",
         "35.00 Seconds"},
        {"no record", 1, 1, std::nullopt, "Pimbo 31.25s Zarla 42.11s Tibbleton 57.97s", "labelTimeValue", "N/A"},
        {"a record of 1.13", 1, 1, 1.13, "You 1.13s Pimbo 31.25s Zarla 42.11s Tibbleton 57.97s", "labelTimeValue",
         "1.13 Seconds"},
        {"level 2 Normal: a whole time", 2, 1, std::nullopt, "Pimbo 29s Zarla 46.23s Tibbleton 54.54s",
         "labelTimeValue", "N/A"},
        {"level 3 Bomb: one decimal", 3, 3, std::nullopt, "Zarla 39.98s Pimbo 41.3s Tibbleton 45.62s",
         "labelTimeValue", "N/A"},
        {"level 3 Touchy: touches", 3, 2, std::nullopt, "Tibbleton 11 Pimbo 17 Zarla 18", "labelTouchesValue", "N/A"},
        {"Touchy with a record", 2, 2, 16, "Pimbo 14 You 16 Tibbleton 19 Zarla 27", "labelTouchesValue", "16"},
        {"a junk record is absent", 1, 3, -1, "Pimbo 38.97s Zarla 40.21s Tibbleton 48.76s", "labelTimeValue", "N/A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ScreenHarness h;
        if (c.record) h.setRecord(c.level, c.nut, *c.record);
        openScores(h);
        show(h, c.level, c.nut);
        EXPECT_EQ(h.text("highScoreContainer"), c.list);
        EXPECT_TRUE(h.shown(c.label));
        EXPECT_EQ(h.text(c.label), c.line);
        // The offline list is a normal result, so neither the loading picture nor one of the four
        // messages may remain beside it.
        EXPECT_FALSE(h.shown("loadingGroup"));
        for (const char* message : {"errorOccurred", "noInternet", "noScores", "mustLogin"}) EXPECT_FALSE(h.shown(message));
    }
}

TEST(HighScoreOffline, AStoredUserIdWithFacebookUnreachableStillShowsTheOfflineList) {
    ScreenHarness h;
    {
        // The session is confined to this block, so the id is flushed and the session gone before
        // the screen opens.
        auto store = h.services().store.open();
        store.write("facebook_uid", "12345");
        store.flush();
    }
    h.setRecord(1, 1, 35);
    openScores(h);
    h.wait(100);   // the reachability report arrives on a later turn
    EXPECT_EQ(h.text("highScoreContainer"), "Pimbo 31.25s You 35.00s Zarla 42.11s Tibbleton 57.97s");
}

TEST(HighScoreSelection, LevelsWrapAndEveryPressSoundsAndReloads) {
    ScreenHarness h;
    openScores(h);
    // Drops the sounds made so far, so that the count below covers this test's own three taps.
    h.driver().takeSounds();
    h.driver().tap("arrowLeft");
    EXPECT_EQ(h.state(), "level3");
    EXPECT_EQ(h.text("highScoreContainer"), "Zarla 48.74s Tibbleton 51.66s Pimbo 63.28s");
    h.driver().tap("arrowRight");
    EXPECT_EQ(h.state(), "level1");
    // Written while the screen is open, so it can show only through the reload that the next tap
    // causes. At 20 it moves ahead of Pimbo's 31.25.
    h.setRecord(1, 1, 20);
    h.driver().tap("normalNutColour");   // the nut already selected reloads too
    EXPECT_EQ(h.text("highScoreContainer"), "You 20.00s Pimbo 31.25s Zarla 42.11s Tibbleton 57.97s");
    EXPECT_EQ(h.text("labelTimeValue"), "20.00 Seconds");
    EXPECT_EQ(h.driver().takeSounds().size(), 3u);
    EXPECT_TRUE(h.shown("normalSelected"));
    h.driver().tap("bombNutColour");
    EXPECT_TRUE(h.shown("bombSelected"));
    EXPECT_TRUE(h.shown("bombNut"));
    EXPECT_FALSE(h.shown("normalSelected"));
    EXPECT_FALSE(h.shown("normalNut"));
}

TEST(HighScoreBack, ReturnsToTheMenuWithASlide) {
    ScreenHarness h;
    h.toMenu();
    h.tapAndSettle("highScoresButton");
    h.driver().back();
    // Must be checked before settle, which lets the slide run out.
    EXPECT_TRUE(h.main().navigator().sliding());
    h.settle();
    EXPECT_EQ(h.screen(), "MenuView");
}
