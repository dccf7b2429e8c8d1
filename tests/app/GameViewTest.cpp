// GameView: the loading look, the hosted play's pause, resume, restart and leave, the music calls,
// and the results: records, unlock notices, the one submission, and sharing. The play itself is
// scripted (support/ScreenFakes.h), so each test decides how a level ends.
#include "app/Main.h"
#include "play/Game.h"
#include "support/ScreenHarness.h"
#include "views/GameView.h"
#include "views/Records.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

using testsupport::ScreenHarness;

namespace {

using Calls = std::vector<std::string>;
// The sound list of exactly one button press. Whole lists are compared, so an extra sound fails a
// test just as a missing one does.
const Calls buttonpress{"buttonpress"};

// Holds one application and a list of the scores its game view submits. open() puts the recording
// function in place before the game starts, so a test that needs `submitted` has to go through it
// instead of pushing the view itself.
struct GameFixture : ::testing::Test {
    ScreenHarness h;
    std::vector<online::ScoreSubmission> submitted;

    void open(int level, int nutType) {
        h.main().online().submitScore = [this](const online::ScoreSubmission& score) { submitted.push_back(score); };
        h.openGame(level, nutType);
        // Drops the sounds made on the way into the game, so the next takeSounds() returns only
        // what the test itself caused.
        h.driver().takeSounds();
    }
    // The cast is to a reference, so it throws std::bad_cast when another screen is showing
    // instead of handing back a null pointer.
    views::GameView& view() { return dynamic_cast<views::GameView&>(*h.driver().screen()); }
    std::vector<std::string> visibleNotices() {
        std::vector<std::string> shown;
        for (const char* name : {"newHighScore", "noHighScore", "touchyNutUnlocked", "bombNutUnlocked",
                                 "newLevelUnlocked", "loseTouchy", "loseBomb"})
            if (h.shown(name)) shown.push_back(name);
        return shown;
    }
};

} // namespace

TEST_F(GameFixture, ShowsTheLoadingLookFor2000MsAndIgnoresTheBackKeyMeanwhile) {
    h.openLevelSelect();
    h.main().stopMusic();   // as the level select's play button does
    const auto& display = h.services().display;
    h.main().navigator().push(views::GameView::factory(h.main(), {"level2", 3, display.stageWidth, display.stageHeight}),
                              ui::Transition::none());
    EXPECT_EQ(h.driver().music(), "game");   // the game music starts during the loading look
    // Halfway through the loading time: the back key must neither leave the screen nor start the
    // play early, so no play has been made yet.
    h.wait(1000);
    h.driver().back();
    EXPECT_EQ(h.screen(), "GameView");
    EXPECT_EQ(h.state(), "loading");
    EXPECT_TRUE(h.plays().made.empty());
    // The two waits add up to the 2000 ms of loading; only now is the play made, with the level
    // name "level2" turned into the number 2.
    h.wait(1000);
    EXPECT_EQ(h.state(), "game");
    ASSERT_EQ(h.plays().made.size(), 1u);
    EXPECT_EQ(h.plays().last().request.level, 2);
    EXPECT_EQ(h.plays().last().request.nutType, 3);
    EXPECT_EQ(h.plays().last().request.stageWidth, display.stageWidth);
    EXPECT_TRUE(h.shown("pauseButton"));
}

// Names are matched exactly: another case, a trailing space, an unknown number and an empty name
// each fall back to level 1 instead of failing.
TEST(GameViewLevels, ALevelNameOutsideTheThreeStartsLevelOne) {
    const std::pair<const char*, int> cases[] = {
        {"level1", 1}, {"level2", 2}, {"level3", 3}, {"level4", 1}, {"", 1}, {"LEVEL2", 1}, {"level2 ", 1}};
    for (const auto& [name, level] : cases) {
        SCOPED_TRACE(name);
        // A new harness for each name keeps the count of plays made at one, so last() can only be
        // the play of this case.
        ScreenHarness h;
        h.openLevelSelect();
        h.main().navigator().push(views::GameView::factory(h.main(), {name, 1, 960, 640}), ui::Transition::none());
        h.wait(views::GameView::loadingMs);
        ASSERT_EQ(h.plays().made.size(), 1u);
        EXPECT_EQ(h.plays().last().request.level, level);
    }
}

TEST_F(GameFixture, PauseByButtonOrBackKeyKeepsTheGameMusicAndResumeContinues) {
    open(1, 1);
    h.driver().tap("pauseButton");
    EXPECT_EQ(h.state(), "paused");
    EXPECT_EQ(h.driver().takeSounds(), buttonpress);
    EXPECT_EQ(h.driver().music(), "game");
    EXPECT_FALSE(h.shown("pauseButton"));
    EXPECT_TRUE(h.shown("gameContainer"));
    h.driver().back();   // nothing in paused
    EXPECT_EQ(h.state(), "paused");
    EXPECT_TRUE(h.driver().takeSounds().empty());
    h.driver().tap("pauseResumeButton");
    EXPECT_EQ(h.state(), "game");
    h.driver().back();
    EXPECT_EQ(h.state(), "paused");
    // Three calls for four inputs: the back key pressed while already paused reached the play
    // neither as a pause nor as a resume.
    EXPECT_EQ(h.plays().last().calls, (Calls{"pause", "resume", "pause"}));
    EXPECT_EQ(h.driver().music(), "game");
}

// Losing the focus differs from the pause button in the music: both pause with the same sound, but
// here the music stops as well. Getting the focus back changes nothing by itself; only the resume
// button brings the game music back.
TEST_F(GameFixture, FocusLossDuringPlayPausesWithTheButtonSoundAndSilencesUntilTheResume) {
    open(1, 2);
    h.driver().focus(false);
    EXPECT_EQ(h.state(), "paused");
    EXPECT_EQ(h.driver().takeSounds(), buttonpress);
    EXPECT_EQ(h.driver().music(), "none");
    h.driver().focus(true);
    EXPECT_EQ(h.driver().music(), "none");   // still paused: the music waits for the player
    h.driver().tap("pauseResumeButton");
    h.wait(500);
    EXPECT_EQ(h.state(), "game");
    EXPECT_EQ(h.driver().music(), "game");
    h.driver().tap("pauseButton");
    h.driver().tap("pauseMenuButton");       // leaving from the pause menu: the menu's music
    h.wait(500);
    EXPECT_EQ(h.driver().music(), "menu");
}

TEST_F(GameFixture, FocusLossDuringLoadingMakesTheGamePausedAndSilent) {
    h.openLevelSelect();
    h.main().stopMusic();
    h.main().navigator().push(views::GameView::factory(h.main(), {"level1", 1, 960, 640}), ui::Transition::none());
    h.wait(500);
    h.driver().focus(false);
    // 500 ms before the focus loss and 1600 ms after it make 2100 ms, just past the 2000 ms of
    // loading, so the play is made while the focus is away.
    h.wait(1600);   // the loading timer fires while the application is in the background
    ASSERT_EQ(h.plays().made.size(), 1u);
    EXPECT_EQ(h.state(), "paused");
    // The new play is paused straight away, and that is the only call it gets before the player
    // resumes.
    EXPECT_EQ(h.plays().last().calls, Calls{"pause"});
    EXPECT_EQ(h.driver().music(), "none");
    h.driver().focus(true);
    h.driver().tap("pauseResumeButton");
    EXPECT_EQ(h.state(), "game");
}

// Restart keeps the play object and resets it, so the count of plays made stays at one. Retry
// comes after the play has ended and been destroyed, so it has to make a second one for the same
// level.
TEST_F(GameFixture, RestartReplaysTheSameGameAndRetryMakesANewOne) {
    open(2, 1);
    h.driver().tap("pauseButton");
    h.driver().tap("pauseRestartButton");
    EXPECT_EQ(h.state(), "game");
    ASSERT_EQ(h.plays().made.size(), 1u);
    // The play is resumed before it is reset, so a restart does not leave it in its paused state.
    EXPECT_EQ(h.plays().last().calls, (Calls{"pause", "resume", "reset"}));
    EXPECT_EQ(h.driver().music(), "game");

    h.winWith(play::Score::fromHundredths(4000));
    EXPECT_EQ(h.state(), "complete");
    EXPECT_EQ(h.driver().music(), "menu");
    // Clears whatever sounded up to the results, so that the list checked after the retry holds
    // the button press alone.
    h.driver().takeSounds();
    h.driver().tap("retryButton");
    EXPECT_EQ(h.state(), "game");
    EXPECT_EQ(h.driver().takeSounds(), buttonpress);
    ASSERT_EQ(h.plays().made.size(), 2u);
    // The first play got its finishDestroy when the level was won, and nothing was called on it
    // after that.
    EXPECT_EQ(h.plays().made[0].calls.back(), "finishDestroy");
    EXPECT_EQ(h.plays().made[1].request.level, 2);
    EXPECT_EQ(h.driver().music(), "game");
}

TEST_F(GameFixture, LeavingFromThePauseMenuDestroysTheGameAndSlidesBackToTheLevelSelect) {
    open(1, 1);
    h.driver().tap("pauseButton");
    h.driver().tap("pauseMenuButton");
    // Leaving resumes the play before destroying it, as a restart does before its reset. The last
    // call is menuDestroy here, where a finished level gets finishDestroy.
    EXPECT_EQ(h.plays().last().calls, (Calls{"pause", "resume", "menuDestroy"}));
    EXPECT_EQ(h.driver().music(), "menu");
    // The navigator already names the level select as the current screen while the slide is still
    // running.
    EXPECT_EQ(h.screen(), "LevelSelectView");
    EXPECT_TRUE(h.main().navigator().sliding());
    // Still sliding after 200 ms and done after 300 ms, so the slide's length is pinned between
    // these two, not to an exact value.
    h.wait(200);
    EXPECT_TRUE(h.main().navigator().sliding());
    h.wait(100);
    EXPECT_FALSE(h.main().navigator().sliding());
    EXPECT_TRUE(h.plays().last().destroyed);
}

TEST_F(GameFixture, TheBackKeyOnTheResultsReturnsToTheLevelSelect) {
    open(1, 1);
    h.winWith(play::Score::fromHundredths(3120));
    h.driver().back();
    h.settle();
    EXPECT_EQ(h.screen(), "LevelSelectView");
}

// One finished level and what the results panel must show for it. `before` is the stored record,
// with nullopt for none, and `after` the record once the level is won. Scores are given in
// hundredths for touches too, so 1800 reads "18 Touches". Old times keep two decimals while new
// ones drop trailing zeros: 31.2 shows as "31.20 Seconds" on the old line and "31.2 Seconds" on
// the new one.
struct Finish {
    const char* why;
    int level, nut;
    std::optional<double> before;
    std::int64_t hundredths;
    const char *previousCaption, *previousValue, *newCaption, *newValue;
    const char* notice;
    const char* title;   // the new level's title, when a level is unlocked
    double after;
};

// Each row plays one level to its end. A stored record that is negative or absurdly large counts
// as none, so the finish is treated as a first one: it unlocks the next thing and replaces the
// stored value, even where -5 would be the lower number.
TEST(GameViewResults, ShowsTheOldAndNewScoreAndKeepsFirstOrStrictlyLowerRecords) {
    const Finish cases[] = {
        {"first Normal finish unlocks Touchy", 1, 1, std::nullopt, 3120, "OLD TIME:", "N/A", "NEW TIME:", "31.2 Seconds",
         "touchyNutUnlocked", "", 31.2},
        {"a lower time is a record", 1, 1, 31.2, 3075, "OLD TIME:", "31.20 Seconds", "NEW TIME:", "30.75 Seconds",
         "newHighScore", "", 30.75},
        {"an equal time is not", 1, 1, 31.2, 3120, "OLD TIME:", "31.20 Seconds", "NEW TIME:", "31.2 Seconds",
         "noHighScore", "", 31.2},
        {"a higher time is not", 1, 1, 31.2, 3200, "OLD TIME:", "31.20 Seconds", "NEW TIME:", "32 Seconds",
         "noHighScore", "", 31.2},
        {"Touchy: fewer touches", 1, 2, 20, 1800, "OLD SCORE:", "20 Touches", "NEW SCORE:", "18 Touches",
         "newHighScore", "", 18},
        {"first Touchy finish unlocks Bomb", 3, 2, std::nullopt, 2100, "OLD SCORE:", "N/A", "NEW SCORE:", "21 Touches",
         "bombNutUnlocked", "", 21},
        {"first Bomb finish of level 1 unlocks level 2", 1, 3, std::nullopt, 4525, "OLD TIME:", "N/A", "NEW TIME:",
         "45.25 Seconds", "newLevelUnlocked", "Level 2", 45.25},
        {"first Bomb finish of level 2 unlocks level 3", 2, 3, std::nullopt, 2900, "OLD TIME:", "N/A", "NEW TIME:",
         "29 Seconds", "newLevelUnlocked", "Level 3", 29},
        {"first Bomb finish of level 3 is a record", 3, 3, std::nullopt, 4130, "OLD TIME:", "N/A", "NEW TIME:",
         "41.3 Seconds", "newHighScore", "", 41.3},
        // Whole hundredths: 1.13 must not read 1.12, and an equal 1.13 must not count as lower.
        {"a record of 1.13 equalled", 2, 1, 1.13, 113, "OLD TIME:", "1.13 Seconds", "NEW TIME:", "1.13 Seconds",
         "noHighScore", "", 1.13},
        {"a record of 0.29 beaten by 0.28", 2, 1, 0.29, 28, "OLD TIME:", "0.29 Seconds", "NEW TIME:", "0.28 Seconds",
         "newHighScore", "", 0.28},
        {"a negative record reads as absent", 1, 1, -5, 3120, "OLD TIME:", "N/A", "NEW TIME:", "31.2 Seconds",
         "touchyNutUnlocked", "", 31.2},
        {"an absurd record reads as absent", 1, 2, 1e300, 1800, "OLD SCORE:", "N/A", "NEW SCORE:", "18 Touches",
         "bombNutUnlocked", "", 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ScreenHarness h;
        // Rows without a record leave the store untouched, which is what makes their finish a
        // first one.
        if (c.before) h.setRecord(c.level, c.nut, *c.before);
        h.openGame(c.level, c.nut);
        h.winWith(play::Score::fromHundredths(c.hundredths));
        EXPECT_EQ(h.state(), "complete");
        EXPECT_EQ(h.text("labelPrevious"), c.previousCaption);
        EXPECT_EQ(h.text("labelPreviousValue"), c.previousValue);
        EXPECT_EQ(h.text("labelNew"), c.newCaption);
        EXPECT_EQ(h.text("labelNewValue"), c.newValue);
        // Goes through all five notices, not just the expected one, so a row also fails when a
        // second notice shows beside the right one.
        for (const char* notice : {"newHighScore", "noHighScore", "touchyNutUnlocked", "bombNutUnlocked", "newLevelUnlocked"})
            EXPECT_EQ(h.shown(notice), std::string(notice) == c.notice) << notice;
        // An empty title marks the rows that unlock no level; the title label is not checked for
        // them.
        if (*c.title) {
            EXPECT_EQ(h.text("newLevelUnlockedTitle"), c.title);
        }
        // Compares doubles exactly, so a score of 113 hundredths has to come back as the very same
        // number as the literal 1.13.
        EXPECT_EQ(h.record(c.level, c.nut), c.after);
        EXPECT_EQ(h.plays().last().calls, Calls{"finishDestroy"});
        EXPECT_FALSE(h.shown("scoreStatus"));
    }
}

// The limit is one submission for the life of the screen, not one for each play: the retry stays
// on the same screen, so its better score changes the record only.
TEST_F(GameFixture, SubmitsExactlyOnceAScreenAndOnlyWithAStoredUserId) {
    {
        auto store = h.services().store.open();
        // Written before the game is opened, so the id is already in the store when the level
        // ends. It is stored as text and compared as text.
        store.write("facebook_uid", "100004567890123456");
        store.flush();
    }
    open(2, 3);
    h.winWith(play::Score::fromHundredths(3120));
    h.driver().tap("retryButton");
    h.winWith(play::Score::fromHundredths(2900));   // a better score after a retry is stored, not sent
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].uid, "100004567890123456");
    EXPECT_EQ(submitted[0].nutType, 3);
    EXPECT_EQ(submitted[0].level, 2);
    EXPECT_EQ(submitted[0].hundredths, 3120);
    // The record moved on to 29 seconds while the one submission still carries the 3120 hundredths
    // of the first win.
    EXPECT_EQ(h.record(2, 3), 29);
}

TEST_F(GameFixture, NothingIsSubmittedWithoutAUserIdOrAfterALoss) {
    open(1, 1);
    h.winWith(play::Score::fromHundredths(3120));
    EXPECT_TRUE(submitted.empty());

    // A second application with a user id of its own, so that here the loss alone can be the
    // reason nothing is sent.
    ScreenHarness other;
    std::vector<online::ScoreSubmission> sent;
    {
        auto store = other.services().store.open();
        store.write("facebook_uid", "42");
        store.flush();
    }
    other.main().online().submitScore = [&](const online::ScoreSubmission& score) { sent.push_back(score); };
    other.openGame(1, 2);
    other.lose();
    EXPECT_TRUE(sent.empty());
    // A loss writes no record either, so the next win with this nut would still count as a first
    // finish.
    EXPECT_FALSE(other.record(1, 2));
}

// The Normal Nut has no row because the two loss notices belong to nut types 2 and 3.
TEST(GameViewLoss, ShowsTheNoticeOfTheLostNutAndDisablesSharing) {
    const std::pair<int, const char*> cases[] = {{2, "loseTouchy"}, {3, "loseBomb"}};
    for (const auto& [nut, notice] : cases) {
        SCOPED_TRACE(notice);
        ScreenHarness h;
        h.openGame(1, nut);
        h.driver().takeSounds();
        h.lose();
        EXPECT_EQ(h.state(), "gameover");
        EXPECT_EQ(h.driver().music(), "menu");
        EXPECT_EQ(h.plays().last().calls, Calls{"finishDestroy"});
        EXPECT_TRUE(h.shown(notice));
        EXPECT_FALSE(h.shown(nut == 2 ? "loseBomb" : "loseTouchy"));
        EXPECT_TRUE(h.shown("gameOverHeading"));
        EXPECT_FALSE(h.enabled("buttonShareScore"));
        // A tap on the disabled button must do nothing at all: no button sound and no post.
        h.driver().tap("buttonShareScore");
        EXPECT_TRUE(h.driver().takeSounds().empty());
        EXPECT_TRUE(h.facebook().posts.empty());
    }
}

TEST_F(GameFixture, SharingWithoutASessionSaysSoAndTheButtonStaysDisabled) {
    open(1, 1);
    h.winWith(play::Score::fromHundredths(3120));
    h.driver().tap("buttonShareScore");
    EXPECT_TRUE(h.shown("scoreStatus"));
    EXPECT_EQ(h.text("labelScoreStatus"), "Not Logged into Facebook");
    EXPECT_FALSE(h.enabled("buttonShareScore"));
    h.driver().tap("retryButton");
    // A new result clears the status line but does not enable the button again: once sharing was
    // refused for want of a session, it stays off on this screen.
    h.winWith(play::Score::fromHundredths(3000));
    EXPECT_FALSE(h.enabled("buttonShareScore"));
    EXPECT_FALSE(h.shown("scoreStatus"));
}

// A post is in one of three states. While it waits for its answer the button is disabled, a
// failure enables it again, and a success disables it for the rest of the screen, retries
// included.
TEST_F(GameFixture, ASharedScoreIsPostedAFailedPostCanBeTriedAgain) {
    h.facebook().signedIn = true;
    open(2, 3);
    h.winWith(play::Score::fromHundredths(2900));
    h.driver().tap("buttonShareScore");
    EXPECT_EQ(h.text("labelScoreStatus"), "Sharing Score");
    EXPECT_FALSE(h.enabled("buttonShareScore"));
    ASSERT_EQ(h.facebook().posts.size(), 1u);
    // The expected addresses are built from the configured site, so the test holds for whatever
    // address the harness sets.
    const auto& site = h.services().settings.siteAddress;
    const online::FacebookClient::Fields expected = {
        {"picture", site + "Icon-114x114.png"},
        {"name", "Go Nuts With Quillaby!"},
        {"link", site + "external.php"},
        {"caption", "Can you beat my score?"},
        {"description", "I got a score of 29 seconds on Level 2 with the Bomb Nut on Quillaby. Can you beat it?"},
    };
    EXPECT_EQ(h.facebook().posts[0], expected);

    // Answers the waiting post by hand, so the state between tap and answer can be checked first.
    h.facebook().pendingPost(false);
    EXPECT_EQ(h.text("labelScoreStatus"), "Failed");
    EXPECT_TRUE(h.enabled("buttonShareScore"));

    h.driver().tap("buttonShareScore");
    h.facebook().pendingPost(true);
    EXPECT_EQ(h.text("labelScoreStatus"), "Score Shared");
    EXPECT_FALSE(h.enabled("buttonShareScore"));
    h.driver().tap("retryButton");
    h.winWith(play::Score::fromHundredths(2800));
    EXPECT_FALSE(h.enabled("buttonShareScore"));
}

TEST(GameViewShare, TheDescriptionNamesTheScoreUnitLevelAndNut) {
    EXPECT_EQ(views::GameView::shareDescription(play::Score::fromTouches(18), 1, 2),
              "I got a score of 18 touches on Level 1 with the Touchy Nut on Quillaby. Can you beat it?");
    EXPECT_EQ(views::GameView::shareDescription(play::Score::fromHundredths(3120), 3, 1),
              "I got a score of 31.2 seconds on Level 3 with the Normal Nut on Quillaby. Can you beat it?");
    // A nut type outside the known ones is named as the Normal Nut, and 3125 hundredths keep both
    // decimals, where 3120 above drops the trailing zero.
    EXPECT_EQ(views::GameView::shareDescription(play::Score::fromHundredths(3125), 1, 7),
              "I got a score of 31.25 seconds on Level 1 with the Normal Nut on Quillaby. Can you beat it?");
}

// With the real play: a focus loss during the loading time leaves a paused game that shows its
// level's first picture under the pause overlay, not an empty black stage.
TEST(GameViewRealPlay, PausedWhileLoadingShowsTheLevelUnderTheOverlay) {
    ScreenHarness h;
    h.openLevelSelect();
    // Replaces the scripted play with the real one. This has to happen before the loading time
    // ends, since the play is made at that moment.
    h.main().gameMaker() = views::playGameMaker(h.main());
    h.main().navigator().push(views::GameView::factory(h.main(), {"level1", 1, 960, 640}), ui::Transition::none());
    h.wait(500);
    h.driver().focus(false);
    // Passes the 2000 ms mark at 2100 ms, so the real level is built while the application has no
    // focus.
    h.wait(1600);
    ASSERT_EQ(h.state(), "paused");
    auto& view = dynamic_cast<views::GameView&>(*h.driver().screen());
    ASSERT_TRUE(view.hasGame());
    ASSERT_NE(view.game()->realGame(), nullptr);
    EXPECT_NE(view.game()->realGame()->play(), nullptr) << "the level is built under the overlay";
    EXPECT_EQ(view.game()->realGame()->updateNumber(), 0) << "and nothing has been simulated";

    testsupport::TempDir out;
    h.driver().turn();
    ASSERT_TRUE(h.services().graphics.saveScreenshot(out.file("paused.png")));
    SDL_Surface* shot = IMG_Load(out.file("paused.png").c_str());
    ASSERT_NE(shot, nullptr);
    // Gives four bytes a pixel in the order red, green, blue, alpha, whatever format the picture
    // was loaded in; the index arithmetic below relies on it.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(shot, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(shot);
    // Corners lie outside the pause box, under the overlay's dim only: the level shows there.
    int bright = 0;
    for (auto [x, y] : {std::pair{20, 20}, {940, 20}, {20, 620}, {940, 620}}) {
        // Rows are stepped by pitch, the length of a row in bytes, which may be more than the
        // width times four. The point (940, 20) lies at 20 * pitch + 3760.
        const auto* pixel = static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
        // The sum runs from 0 for black to 765 for white, so more than 90 means over 30 a channel
        // on average, which an empty stage under the dim cannot reach.
        if (pixel[0] + pixel[1] + pixel[2] > 90) ++bright;
    }
    SDL_FreeSurface(rgba);
    // One of the four corners may be dark in the level's own picture without failing the test.
    EXPECT_GE(bright, 3);
}

namespace {

// Seed and events are the same in every replay made here, so within one level and nut type only
// `end` tells two of them apart. The tests use it as a mark for which play was kept.
play::Replay recordedPlay(int level, int nutType, std::int64_t end) {
    play::Replay replay;
    replay.level = level;
    replay.nutType = nutType;
    replay.seed = 7;
    replay.playVersion = "2d3cb704c92a0410";
    replay.events = {{41, {platform::PointerEvent::Phase::Down, 480, 320}}, {60, {platform::PointerEvent::Phase::Up, 480, 320}}};
    replay.end = end;
    return replay;
}

// Opens the store anew on each call, so it sees what the view has written since. No kept play and
// a kept play without an end both give nullopt.
std::optional<std::int64_t> keptEnd(ScreenHarness& h, int level, int nutType) {
    auto store = h.services().store.open();
    const auto replay = views::readRecordReplay(store, level, nutType);
    return replay ? replay->end : std::nullopt;
}

} // namespace

// The play behind a record is kept with it: written with a first or a better record, left alone
// when the play sets none, and cleared when a new record comes from a play that recorded nothing.
TEST(GameViewResults, KeepsThePlayOfEachNewRecordBesideIt) {
    ScreenHarness h;
    // The scripted plays hand out this recording as their own, so it has to be set before the
    // level is won.
    h.plays().recording = recordedPlay(2, 1, 900);
    h.openGame(2, 1);
    h.winWith(play::Score::fromHundredths(3000));
    EXPECT_EQ(keptEnd(h, 2, 1), 900);

    h.plays().recording = recordedPlay(2, 1, 950);   // slower: no record, the kept play stays
    h.driver().tap("retryButton");
    h.winWith(play::Score::fromHundredths(3100));
    EXPECT_EQ(keptEnd(h, 2, 1), 900);

    // 2800 beats the 3000 still on record, so this play replaces the one marked 900; the slower
    // 3100 in between had left both alone.
    h.plays().recording = recordedPlay(2, 1, 800);
    h.driver().tap("retryButton");
    h.winWith(play::Score::fromHundredths(2800));
    EXPECT_EQ(keptEnd(h, 2, 1), 800);
    EXPECT_FALSE(keptEnd(h, 1, 1)) << "other records keep nothing";

    // From here the play has no recording. The win at 2700 is still a record, so the kept play is
    // removed instead of standing beside a time it did not make.
    h.plays().recording.reset();
    h.driver().tap("retryButton");
    h.winWith(play::Score::fromHundredths(2700));
    EXPECT_FALSE(keptEnd(h, 2, 1)) << "the old play does not belong to the new record";
    EXPECT_EQ(h.record(2, 1), 27);
}

// A kept play reads back only as what it claims to be: anything else is absent, and a store from
// before kept plays (records alone) reads every record's play as absent.
TEST(GameViewResults, AStoredPlayThatIsMissingBrokenOrMisplacedReadsAsAbsent) {
    ScreenHarness h;
    // A record with no play beside it, the state of a store from before plays were kept.
    h.setRecord(3, 2, 12);
    auto store = h.services().store.open();
    EXPECT_FALSE(views::readRecordReplay(store, 3, 2));
    // The valid text serves twice: halved as one of the broken cases, and whole at the end.
    const std::string good = recordedPlay(3, 2, 700).toText();
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"junk", "not a replay\n\x01\xff"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"another level's play", recordedPlay(1, 2, 700).toText()},
        {"another nut's play", recordedPlay(3, 1, 700).toText()},
    };
    for (const auto& [why, text] : cases) {
        SCOPED_TRACE(why);
        // Each write replaces the text of the case before it under the same key.
        store.write(views::recordReplayKey(3, 2), text);
        EXPECT_FALSE(views::readRecordReplay(store, 3, 2));
    }
    store.write(views::recordReplayKey(3, 2), 4.5);
    EXPECT_FALSE(views::readRecordReplay(store, 3, 2)) << "a value of another type";
    // The whole text under the same key reads back, which shows that the refusals above came from
    // the contents and not from the key.
    store.write(views::recordReplayKey(3, 2), good);
    const auto read = views::readRecordReplay(store, 3, 2);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toText(), good);
}

namespace {

// Runs level 1 with the real play. open() waits out the loading time and leaves `game` pointing at
// the play inside the current view. The pointer is borrowed, so it is good only as long as that
// view keeps this play. A failed ASSERT in open() returns from open() alone; the test body goes
// on.
struct RealPlayFixture : ::testing::Test {
    void open() {
        h.openLevelSelect();
        h.main().gameMaker() = views::playGameMaker(h.main());
        h.main().navigator().push(views::GameView::factory(h.main(), {"level1", 1, 960, 640}), ui::Transition::none());
        h.wait(views::GameView::loadingMs);
        ASSERT_EQ(h.state(), "game");
        game = dynamic_cast<views::GameView&>(*h.driver().screen()).game()->realGame();
        ASSERT_NE(game, nullptr);
    }
    ScreenHarness h;
    play::Game* game = nullptr;
};

} // namespace

// Before the clock starts the view rests on the goal at the bottom, then travels up to the nut's
// start; nothing is simulated meanwhile, and a pause holds the look where it is.
TEST_F(RealPlayFixture, TheViewTravelsFromTheGoalToTheStartBeforeThePlaysClockStarts) {
    open();
    // shownCamera() is what the screen shows, and during the opening look it differs from
    // camera(), the play's own view. Scroll values grow downwards, so the travel up makes them
    // smaller.
    const double goalY = game->engine().shownCamera().scroll.y;
    EXPECT_GT(goalY, 2000) << "the goal lies at the level's bottom";
    std::vector<double> shownYs;
    for (int i = 0; i < 50; ++i) {
        h.driver().turn();
        shownYs.push_back(game->engine().shownCamera().scroll.y);
        EXPECT_EQ(game->updateNumber(), 0) << "turn " << i;
    }
    // Equal neighbours are allowed because the view rests on the goal before it starts to move.
    for (std::size_t i = 1; i < shownYs.size(); ++i) EXPECT_LE(shownYs[i], shownYs[i - 1]);
    EXPECT_LT(shownYs.back(), goalY);
    EXPECT_GT(shownYs.back(), 0);

    h.driver().tap("pauseButton");
    ASSERT_EQ(h.state(), "paused");
    h.wait(3000);
    // Exact equality is meant: 3000 ms of pause must not move the look by any amount.
    EXPECT_EQ(game->engine().shownCamera().scroll.y, shownYs.back()) << "held while paused";
    EXPECT_EQ(game->updateNumber(), 0);
    h.driver().tap("pauseResumeButton");
    h.wait(1000);
    EXPECT_GT(game->updateNumber(), 0) << "the play runs once the look ends";
    // The upper bound catches a clock that counted the pause or the look: of this last second,
    // only the part after the look ends may be simulated.
    EXPECT_LT(game->updateNumber(), 15) << "and its clock starts then";
    // Once the look is over, the shown view and the play's own view are the same.
    EXPECT_EQ(game->engine().shownCamera().scroll.y, game->engine().camera().scroll.y);
}

// A press during the look ends it at once, and neither it nor its release reaches the play.
TEST_F(RealPlayFixture, APressEndsTheLookWithoutReachingThePlay) {
    open();
    // Five turns are well inside the look, which the test above finds still running after fifty.
    h.driver().turn(5);
    h.driver().pointer(platform::PointerEvent::Phase::Down, 200, 200);
    h.driver().turn(3);
    EXPECT_GT(game->updateNumber(), 0);
    // The release is the harder half: the play is already running when it comes, yet it belongs to
    // a press the play never saw.
    h.driver().pointer(platform::PointerEvent::Phase::Up, 200, 200);
    h.driver().turn(3);
    // The replay lists the input the play received, so an empty list shows that both press and
    // release were held back.
    EXPECT_TRUE(game->replay().events.empty());
}
