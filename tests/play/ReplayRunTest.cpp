#include "play/ReplayRun.h"

#include <gtest/gtest.h>

#include <string>

namespace {

play::Replay levelOneReplay() {
    std::string error;
    auto replay = play::Replay::load(std::string(QUILLABY_SOURCE_DIR) + "/tests/replays/level1-nut1.replay", error);
    EXPECT_TRUE(replay) << error;
    return replay.value_or(play::Replay{});
}

} // namespace

// A replay's header is outside input: a level or nut type the game does not have plays level 1
// with the Normal nut, as it always has, and stops nothing (a play's own setup would: a contract).
TEST(ReplayRun, AHeaderOutsideOneToThreePlaysLevelOneWithTheNormalNut) {
    const play::Replay good = levelOneReplay();
    const play::PlayOutcome expected = play::replayPlay(good);
    ASSERT_EQ(expected.result, "won");
    struct Case { const char* why; int level; int nutType; };
    const Case cases[] = {{"level 0", 0, 1}, {"level 4", 4, 1}, {"nut 7", 1, 7}, {"both", -3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        play::Replay odd = good;
        odd.level = c.level;
        odd.nutType = c.nutType;
        const play::PlayOutcome outcome = play::replayPlay(odd);
        EXPECT_EQ(outcome.result, "won");   // level 1's presses win only level 1
        EXPECT_EQ(outcome.score, expected.score);
        EXPECT_EQ(outcome.frames, expected.frames);
    }
}
