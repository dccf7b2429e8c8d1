// The --script language: commands drive the real game from the launch picture on; a failed check
// names its line and ends the run with 1, a line that is no command with 2.
#include "app/ScreenScript.h"
#include "support/ScreenHarness.h"
#include "views/HostedGame.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// What one script leaves behind: the exit status and the text of both streams, copied out so that
// a test can check them after the game itself is gone.
struct ScriptRun {
    int status;
    std::string out, err;
};

// Each call starts a fresh game, so nothing that one script stores or opens reaches the next. The
// harness is declared before the script that is given its driver, and so outlives it.
ScriptRun runScript(const std::string& text) {
    testsupport::ScreenHarness h;
    app::ScreenScript script(h.driver());
    std::ostringstream out, err;
    const int status = script.run(text, out, err);
    return {status, out.str(), err.str()};
}

} // namespace

TEST(ScreenScript, DrivesTheScreensAndChecksWhatTheyShow) {
    const ScriptRun run = runScript(R"(# to the options and back
store options_sfx false
store level_1_1 31.2
wait 6500
expect screen MenuView
expect music menu
expect sound buttonpress
tap optionsButton
wait 300
expect screen OptionsView
expect unchecked checkSound
expect checked checkMusic
expect text labelState "Logged out of Facebook"
tap checkSound
expect sound buttonpress buttonpress
expect store options_sfx true
expect store level_1_1 31.2
expect store facebook_uid absent
expect visible loginButton
expect enabled loginButton
expect hidden noSuchThing
back
wait 300
expect screen MenuView
names
)");
    EXPECT_EQ(run.status, 0) << run.err;
    // The closing names command is what prints the screen's name, a colon and its elements.
    EXPECT_NE(run.out.find("MenuView: "), std::string::npos);
    EXPECT_NE(run.out.find("playButton"), std::string::npos);
}

TEST(ScreenScript, AwaitTurnsUntilTheScreenComesOrFailsAfter30Seconds) {
    // No wait is needed before an await, which turns the game itself. Its optional second word is
    // a state that must be reached as well.
    const ScriptRun arrives = runScript("await MenuView\nexpect screen MenuView\ntap playButton\nawait LevelSelectView level1\n");
    EXPECT_EQ(arrives.status, 0) << arrives.err;
    // Nothing taps the options button, so the menu stays and the time runs out.
    const ScriptRun never = runScript("await OptionsView\n");
    EXPECT_EQ(never.status, 1);
    EXPECT_NE(never.err.find("line 1: expected screen OptionsView within 30 s, found MenuView in state"), std::string::npos) << never.err;
}

TEST(ScreenScript, AFailedCheckNamesItsLineAndWhatWasFound) {
    const ScriptRun run = runScript("wait 6500\n\nexpect screen OptionsView\nexpect screen MenuView\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "line 3: expected screen OptionsView, found MenuView\n");
}

TEST(ScreenScript, LinesThatAreNoCommandsEndTheRunWithStatus2) {
    // In turn: an unknown command, a wait without a number, an unclosed quote, an unknown thing to
    // expect, an unknown pointer action, a missing name, and a value that is no boolean, number or
    // quoted text.
    for (const char* line : {"jump 3", "wait soon", "store level_1_1 \"open", "expect colour red", "pointer sideways 1 2",
                             "tap", "store key maybe"}) {
        SCOPED_TRACE(line);
        const ScriptRun run = runScript(std::string("wait 100\n") + line + "\n");
        EXPECT_EQ(run.status, 2);
        // Searching backwards from position 0 can only match at the start, so this tests a prefix
        // and leaves the rest of the message free.
        EXPECT_EQ(run.err.rfind("line 2: ", 0), 0u) << run.err;
    }
}

TEST(ScreenScript, TappingAnElementThatIsNotThereFails) {
    // The line is well formed, so the missing element is a failed check with status 1, not a
    // status 2.
    const ScriptRun run = runScript("wait 6500\ntap pauseButton\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no element pauseButton on MenuView"), std::string::npos);
}

TEST(ScreenScript, PlayFeedsAReplayToTheRealPlayUntilItEnds) {
    testsupport::ScreenHarness h;
    // Replaced before the script runs, so that the game it opens is a real play and not one whose
    // end the test decides.
    h.main().gameMaker() = views::playGameMaker(h.main());
    const testsupport::TempDir folder;
    play::Replay untouched;   // the Bomb nut left alone: its countdown runs out
    untouched.level = 1;
    untouched.nutType = 3;
    untouched.seed = 11;
    ASSERT_TRUE(untouched.save(folder.file("bomb.replay")));
    // The folder is where the play command looks for bomb.replay.
    app::ScreenScript script(h.driver(), folder.path());
    std::ostringstream out, err;
    // Records for nuts 1 and 2 on level 1, and none for nut 3, bring the level screen up with the
    // Bomb chosen, which matches the replay. The last check shows that a lost play writes no
    // record.
    const int status = script.run(R"(store level_1_1 31.2
store level_1_2 18
wait 6500
tap playButton
wait 300
expect screen LevelSelectView
expect visible bombSelected
tap playButton
play bomb.replay
expect screen GameView
expect state gameover
expect visible loseBomb
expect store level_1_3 absent
)", out, err);
    EXPECT_EQ(status, 0) << err.str();
}

TEST(ScreenScript, ChecksTheAddressesOpenedAndTheFilm) {
    const std::string toCampaign = "wait 6500\ntap campaignButton\nwait 300\nexpect video none\nexpect opened none\n"
                                   "tap adoptPicture\n";
    struct Case {
        const char* check;
        int status;
        // Only the start of the message; an empty text matches whatever was printed.
        const char* error;
    };
    // The first case shows that a successful check uses the address up, as none is left for the
    // next line. A closing * accepts any ending.
    const Case cases[] = {
        {"expect opened http://127.0.0.1:9/adopt\nexpect opened none\n", 0, ""},
        {"expect opened http://127.0.0.1:9/*\n", 0, ""},
        {"expect opened none\n", 1, "line 7: expected opened none, found opened http://127.0.0.1:9/adopt\n"},
        {"expect opened http://127.0.0.1:9/video*\n", 1,
         "line 7: expected opened http://127.0.0.1:9/video*, found opened http://127.0.0.1:9/adopt\n"},
        {"tap videoButton\nwait 600\nexpect video playing\nback\nexpect video none\n", 0, ""},
        {"expect video stopped\n", 2, "line 7: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check);
        const ScriptRun run = runScript(toCampaign + c.check);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.substr(0, std::string(c.error).size()), c.error);
    }
}

// The new screen's elements are reached by name like any other: a real play sets a record and
// keeps its play, the board's row with the mark opens it, and watching it ends on its time.
TEST(ScreenScript, ReachesTheWatchScreenFromTheBoardAfterARealPlay) {
    testsupport::ScreenHarness h;
    h.main().gameMaker() = views::playGameMaker(h.main());
    // The replay comes from the source tree, so its time is fixed and the script can expect
    // exactly 30.40 seconds at the end.
    app::ScreenScript script(h.driver(), QUILLABY_SOURCE_DIR "/tests/replays");
    std::ostringstream out, err;
    const int status = script.run(R"(wait 6500
tap playButton
wait 300
tap playButton
play level1-nut1.replay
expect state complete
tap continueButton
await LevelSelectView
back
await MenuView
tap highScoresButton
await HighScoreView
expect visible watchMark1
tap watchRow1
await WatchView watching
expect text labelWatchTitle "Your best"
expect music game
tap fastForwardButton
await WatchView ended
expect text labelWatchEnd "Finished in 30.40 Seconds"
tap watchBackButton
await HighScoreView
expect music menu
)", out, err);
    EXPECT_EQ(status, 0) << err.str();
}
