// LevelSelectView: the progress index from the records, the newest unlocked pair on entry, locked
// levels, the nut selector, the record line and the play button.
#include "app/Main.h"
#include "support/ScreenHarness.h"
#include "views/LevelSelectView.h"

#include <gtest/gtest.h>

using testsupport::ScreenHarness;

namespace {

// Levels and nuts both count from 1. Nut 1 is normal, 2 touchy and 3 bomb, the order of
// NutSlots::nutNames, which the record test therefore indexes with nut - 1.
struct Pair {
    int level, nut;
};

// The default of 30 is positive and finite, so it counts as a score. Call this before
// openLevelSelect: the tests expect these records to decide the pair shown on entry.
void storeRecords(ScreenHarness& h, std::initializer_list<Pair> pairs, double value = 30) {
    for (const auto& pair : pairs) h.setRecord(pair.level, pair.nut, value);
}

// The cast to a reference throws std::bad_cast when another screen is on top, so a test cannot
// read the nut type from the wrong view.
views::LevelSelectView& levelSelect(ScreenHarness& h) {
    return dynamic_cast<views::LevelSelectView&>(*h.driver().screen());
}

// The names of the nut pictures shown, in slot order: available, locked, mark, large picture.
std::string slots(ScreenHarness& h) {
    std::string seen;
    // Each nut adds its name, a colon, letters for the pictures shown and a space, as in
    // "normal:S*N touchy:L bomb:L ". Expected strings must keep the space at the end.
    for (const char* nut : {"normal", "touchy", "bomb"}) {
        const std::string n = nut;
        seen += n + ":";
        if (h.shown(n + "NutS")) seen += "S";
        if (h.shown(n + "NutLocked")) seen += "L";
        if (h.shown(n + "Selected")) seen += "*";
        if (h.shown(n + "Nut")) seen += "N";
        seen += " ";
    }
    return seen;
}

} // namespace

TEST(LevelSelectProgress, IsThePositionOfTheFirstMissingRecord) {
    // Pairs count level by level with three nuts each, so (1,2) is position 1 and (3,3) is
    // position 8. Records for (1,1) and (1,3) therefore give 1. With nothing missing the answer is
    // 10, not 9.
    const std::pair<std::vector<Pair>, int> cases[] = {
        {{}, 0},
        {{{1, 1}}, 1},
        {{{1, 1}, {1, 2}}, 2},
        {{{1, 1}, {1, 2}, {1, 3}}, 3},
        {{{1, 1}, {1, 3}}, 1},   // a gap counts, whatever comes after it
        {{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}}, 8},
        {{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}}, 10},
    };
    for (const auto& [records, index] : cases) {
        SCOPED_TRACE(index);
        testsupport::HeadlessRuntime runtime;
        auto store = runtime.services().store.open();
        for (const auto& pair : records) store.write("level_" + std::to_string(pair.level) + "_" + std::to_string(pair.nut), 30.0);
        // progressIndex is handed the store service and not this open handle, so the records are
        // flushed before it looks.
        store.flush();
        EXPECT_EQ(views::LevelSelectView::progressIndex(runtime.services().store), index);
    }
}

// Pair (1,2) is at position 1 and (1,1) holds a good time, so the index stays at 1 while the value
// under level_1_2 is refused; accepting it would give 2. The values tried are a negative number, a
// string that spells a number, and infinity.
TEST(LevelSelectProgress, ARecordThatIsNoScoreCountsAsMissing) {
    testsupport::HeadlessRuntime runtime;
    auto store = runtime.services().store.open();
    store.write("level_1_1", 31.2);
    store.write("level_1_2", -4.0);
    store.flush();
    EXPECT_EQ(views::LevelSelectView::progressIndex(runtime.services().store), 1);
    store.write("level_1_2", std::string("18"));
    store.flush();
    EXPECT_EQ(views::LevelSelectView::progressIndex(runtime.services().store), 1);
    store.write("level_1_2", std::numeric_limits<double>::infinity());
    store.flush();
    EXPECT_EQ(views::LevelSelectView::progressIndex(runtime.services().store), 1);
}

TEST(LevelSelectEntry, OpensOnTheNewestUnlockedPair) {
    struct Case {
        const char* why;
        std::vector<Pair> records;
        const char* state;
        const char* slots;
        bool touchesHeading;
    };
    // The entry pair follows from the progress index: 1 gives level 1 with Touchy, 3 gives level 2
    // with Normal, 8 gives level 3 with Bomb. All nine records give 10, beyond the last pair, and
    // the screen then stays on level 3 with Bomb.
    const Case cases[] = {
        {"empty store", {}, "level1", "normal:S*N touchy:L bomb:L ", false},
        {"Normal finished", {{1, 1}}, "level1", "normal:S touchy:S*N bomb:L ", true},
        {"level 1 done", {{1, 1}, {1, 2}, {1, 3}}, "level2", "normal:S*N touchy:L bomb:L ", false},
        {"only level 3 Bomb missing", {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}}, "level3",
         "normal:S touchy:S bomb:S*N ", false},
        {"all nine", {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}}, "level3",
         "normal:S touchy:S bomb:S*N ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ScreenHarness h;
        for (const auto& pair : c.records) h.setRecord(pair.level, pair.nut, 30);
        h.openLevelSelect();
        EXPECT_EQ(h.state(), c.state);
        EXPECT_EQ(slots(h), c.slots);
        // Touchy is scored in touches and the other two in seconds, so exactly one heading shows.
        EXPECT_EQ(h.shown("touchesHeading"), c.touchesHeading);
        EXPECT_EQ(h.shown("timeHeading"), !c.touchesHeading);
        EXPECT_TRUE(h.enabled("playButton"));
        EXPECT_FALSE(h.shown("padlock"));
        EXPECT_FALSE(h.shown("lockedMessage"));
    }
}

TEST(LevelSelectEntry, AnEmptyStoreShowsNAUnderTheTimeHeading) {
    ScreenHarness h;
    h.openLevelSelect();
    EXPECT_TRUE(h.shown("labelTimeValue"));
    EXPECT_EQ(h.text("labelTimeValue"), "N/A");
    // Normal is selected here, so the touches value is hidden rather than showing a second N/A.
    EXPECT_FALSE(h.shown("labelTouchesValue"));
}

TEST(LevelSelectLocked, ALockedLevelShowsThePadlockAndCannotBePlayed) {
    ScreenHarness h;
    storeRecords(h, {{1, 1}});
    h.openLevelSelect();                  // level 1, Touchy selected
    h.driver().tap("arrowRight");
    EXPECT_EQ(h.state(), "level2");
    EXPECT_TRUE(h.shown("padlock"));
    EXPECT_EQ(h.text("lockedMessage"), "Finish Level 1 with all three nuts to open Level 2");   // says why
    EXPECT_TRUE(h.shown("lockedMessage"));
    // Level 3 is locked as well, and its message names the level just before it, not the one the
    // player still has to finish first.
    h.driver().tap("arrowRight");
    EXPECT_EQ(h.text("lockedMessage"), "Finish Level 2 with all three nuts to open Level 3");
    h.driver().tap("arrowLeft");
    EXPECT_FALSE(h.shown("level2g"));
    // With no nut open on this level there is none to fall back to, so nut type 2 stays selected
    // although its slot is locked.
    EXPECT_EQ(slots(h), "normal:L touchy:L bomb:L ");
    EXPECT_FALSE(h.enabled("playButton"));
    EXPECT_EQ(levelSelect(h).getNutType(), 2);   // kept
    EXPECT_EQ(h.text("labelTouchesValue"), "N/A");
    // Drops the arrows' clicks, so that the check below hears the two taps alone.
    h.driver().takeSounds();
    h.driver().tap("playButton");
    h.driver().tap("normalNutLocked");
    EXPECT_EQ(h.screen(), "LevelSelectView");
    EXPECT_TRUE(h.driver().takeSounds().empty());   // a locked nut or a disabled button makes no sound
}

TEST(LevelSelectNuts, ChangingLevelKeepsTheSelectionOnANutTheLevelOffers) {
    ScreenHarness h;
    storeRecords(h, {{1, 1}, {1, 2}, {1, 3}, {2, 1}});   // progress 4: level 2 offers Normal and Touchy
    h.openLevelSelect();
    EXPECT_EQ(h.state(), "level2");
    EXPECT_EQ(levelSelect(h).getNutType(), 2);
    h.driver().tap("arrowLeft");
    h.driver().tap("bombNutS");
    EXPECT_EQ(levelSelect(h).getNutType(), 3);
    h.driver().tap("arrowRight");         // level 2 has no Bomb: Normal
    EXPECT_EQ(levelSelect(h).getNutType(), 1);
    EXPECT_TRUE(h.shown("timeHeading"));
    EXPECT_EQ(slots(h), "normal:S*N touchy:S bomb:L ");
    h.driver().tap("touchyNutS");
    h.driver().tap("arrowLeft");          // level 1 offers all three: Touchy stays
    EXPECT_EQ(levelSelect(h).getNutType(), 2);
    h.driver().tap("arrowRight");
    EXPECT_EQ(levelSelect(h).getNutType(), 2);   // Touchy is offered on level 2
    h.driver().tap("normalSlot");         // the slot's frame selects too
    EXPECT_EQ(levelSelect(h).getNutType(), 1);
    h.driver().tap("playButton");
    h.wait(2000);
    ASSERT_EQ(h.plays().made.size(), 1u);
    EXPECT_EQ(h.plays().last().request.level, 2);
    EXPECT_EQ(h.plays().last().request.nutType, 1);
}

// The lost nut is Touchy this time, so the heading has to change from touches to time along with
// the selection.
TEST(LevelSelectNuts, TouchySelectedThenALevelWithOnlyNormalSelectsNormal) {
    ScreenHarness h;
    storeRecords(h, {{1, 1}, {1, 2}, {1, 3}});   // progress 3: level 2 offers only Normal
    h.openLevelSelect();
    h.driver().tap("arrowLeft");
    h.driver().tap("touchyNutS");
    EXPECT_TRUE(h.shown("touchesHeading"));
    h.driver().tap("arrowRight");
    EXPECT_EQ(levelSelect(h).getNutType(), 1);
    EXPECT_TRUE(h.shown("timeHeading"));
    EXPECT_FALSE(h.shown("touchesHeading"));
}

TEST(LevelSelectArrows, WrapAroundTheThreeLevelsWithTheButtonSound) {
    ScreenHarness h;
    h.openLevelSelect();
    h.driver().takeSounds();
    // The store is empty, so levels 2 and 3 are locked, yet the arrows still reach them and click.
    // Three taps right and one left make the four sounds.
    for (const char* state : {"level2", "level3", "level1"}) {
        h.driver().tap("arrowRight");
        EXPECT_EQ(h.state(), state);
    }
    h.driver().tap("arrowLeft");
    EXPECT_EQ(h.state(), "level3");
    EXPECT_EQ(h.driver().takeSounds().size(), 4u);
}

TEST(LevelSelectRecord, ShowsTheRecordOfTheShownPair) {
    struct Case {
        int nut;
        double record;
        const char* label;
        const char* text;
    };
    // Times are cut, not rounded, to two decimals: 31.256 becomes 31.25. In doubles 1.13 * 100
    // comes out just under 113, so cutting that product would show 1.12; in the same way 0.29
    // would show 0.28.
    const Case cases[] = {
        {2, 18, "labelTouchesValue", "18"},
        {1, 1.13, "labelTimeValue", "1.13 Seconds"},   // not 1.12: cut in decimal, not in binary
        {1, 0.29, "labelTimeValue", "0.29 Seconds"},
        {1, 29, "labelTimeValue", "29.00 Seconds"},
        {1, 31.256, "labelTimeValue", "31.25 Seconds"},
        {3, 41.3, "labelTimeValue", "41.30 Seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ScreenHarness h;
        storeRecords(h, {{1, 1}, {1, 2}, {1, 3}});
        // Comes after storeRecords to replace the 30 of the tested pair. Level 1 is fully
        // recorded, so the screen opens on level 2 and the left arrow leads back to level 1, where
        // all three nuts can be tapped.
        h.setRecord(1, c.nut, c.record);
        h.openLevelSelect();
        h.driver().tap("arrowLeft");
        h.driver().tap(std::string(views::NutSlots::nutNames[c.nut - 1]) + "NutS");
        EXPECT_EQ(h.text(c.label), c.text);
    }
}

TEST(LevelSelectPlay, StopsTheMenuMusicAndShowsTheGameScreenAtOnce) {
    ScreenHarness h;
    h.toMenu();
    h.tapAndSettle("playButton");
    ASSERT_EQ(h.screen(), "LevelSelectView");
    EXPECT_EQ(h.driver().music(), "menu");
    h.driver().takeSounds();
    // A plain tap without settling, so that the checks see the state right after the press.
    h.driver().tap("playButton");
    EXPECT_EQ(h.screen(), "GameView");
    EXPECT_FALSE(h.main().navigator().sliding());
    EXPECT_EQ(h.driver().takeSounds(), std::vector<std::string>{"buttonpress"});
    EXPECT_EQ(h.driver().music(), "game");   // stopped, so the game screen's game music starts
}

TEST(LevelSelectBack, TheBackButtonAndKeyReturnToTheMenu) {
    for (bool key : {false, true}) {
        SCOPED_TRACE(key ? "back key" : "back button");
        ScreenHarness h;
        h.toMenu();
        h.tapAndSettle("playButton");
        h.driver().takeSounds();
        if (key) h.driver().back();
        else h.driver().tap("backButton");
        // Looked at before settling, since the slide is over afterwards.
        EXPECT_TRUE(h.main().navigator().sliding());
        h.settle();
        EXPECT_EQ(h.screen(), "MenuView");
        EXPECT_EQ(h.driver().takeSounds(), std::vector<std::string>{"buttonpress"});
    }
}
