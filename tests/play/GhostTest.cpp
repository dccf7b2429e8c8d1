// A ghost races a live play: it follows its recording exactly, and the play it races records and
// verifies as if it had run alone. Both plays run on the level replays, blind and silent.
#include "platform/Clock.h"
#include "play/BlindGraphics.h"
#include "play/Game.h"
#include "play/Ghost.h"
#include "play/GameHost.h"
#include "play/PlayState.h"
#include "play/ReplayRun.h"
#include "play/SilentSounds.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

play::Replay levelReplay(const std::string& name) {
    std::string error;
    auto replay = play::Replay::load(std::string(QUILLABY_SOURCE_DIR) + "/tests/replays/" + name + ".replay", error);
    EXPECT_TRUE(replay) << name << ": " << error;
    return replay.value_or(play::Replay{});
}

struct Pose {
    double x, y, angle;
    bool operator==(const Pose&) const = default;
};

Pose poseOf(const play::Nut& nut) { return {nut.x, nut.y, nut.angle}; }

// The nut's pose after every update of a play replayed alone, by update number.
std::map<std::int64_t, Pose> posesAlone(const play::Replay& replay, play::PlayOutcome& outcome) {
    std::map<std::int64_t, Pose> poses;
    outcome = play::replayPlay(replay, 30 * 3600, [&](play::Game& game) {
        if (game.play() && game.play()->getNut()) poses[game.updateNumber()] = poseOf(*game.play()->getNut());
    });
    return poses;
}

// A play driven by a replay's presses as the game screen would host it, racing a ghost.
class RacedPlay final : public play::GameHost {
public:
    RacedPlay(const play::Replay& input, play::Replay ghost)
        : input(input), graphics(input.stageWidth, input.stageHeight),
          game(play::replaySetup(input, clock, graphics, sounds, this)) {
        game.race(std::make_unique<play::Ghost>(std::move(ghost)));
        play::feedReplay(game.engine(), input);
        outcome.level = input.level;
        outcome.nutType = input.nutType;
    }
    // One turn of the loop: one update.
    void turn() {
        clock.advanceUpdates(1);
        game.update();
    }
    bool running() const { return outcome.result == "running"; }
    void restart() {
        game.doReset();
        play::feedReplay(game.engine(), input);
    }

    void levelComplete(play::Score score) override {
        outcome.takeStats(game);
        outcome.score = score;
        outcome.result = "won";
        recording = game.replay();
        game.finishDestroy();
    }
    void gameOver() override {
        outcome.takeStats(game);
        outcome.result = "lost";
        recording = game.replay();
        game.finishDestroy();
    }

    const play::Replay& input;
    platform::ManualClock clock;
    play::BlindGraphics graphics;
    play::SilentSounds sounds;
    play::Game game;
    play::PlayOutcome outcome;
    play::Replay recording;
};

} // namespace

TEST(Ghost, FollowsItsRecordingUpdateByUpdateBesideAnotherPlayAndAfterARestart) {
    struct Case {
        const char* racer;
        const char* ghost;
    };
    // The racer presses elsewhere (another nut type's play on the same level), so any pointer,
    // random choice or body shared between the two worlds would pull the ghost off its course.
    const Case cases[] = {{"level1-nut1", "level1-nut2"}, {"level3-nut3", "level3-nut1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ghost);
        const play::Replay racer = levelReplay(c.racer), recorded = levelReplay(c.ghost);
        play::PlayOutcome alone;
        const auto poses = posesAlone(recorded, alone);
        ASSERT_EQ(alone.result, "won");

        RacedPlay race(racer, recorded);
        for (int i = 0; i < 120; ++i) race.turn();
        race.restart();   // the ghost starts again with the play
        std::int64_t compared = 0;
        while (race.running()) {
            race.turn();
            play::Ghost& ghost = *race.game.ghost();
            if (!race.running()) break;
            ASSERT_EQ(ghost.updateNumber(), race.game.updateNumber());
            if (ghost.finish()) break;
            ASSERT_TRUE(ghost.nut());
            ASSERT_EQ(poseOf(*ghost.nut()), poses.at(ghost.updateNumber())) << "update " << ghost.updateNumber();
            ++compared;
        }
        EXPECT_GT(compared, 600);
        // Once the racer is done, the rest of the recording runs out at once to the same end.
        play::Ghost& ghost = *race.game.ghost();
        ghost.runToEnd();
        ASSERT_TRUE(ghost.finish());
        EXPECT_TRUE(ghost.finish()->won);
        EXPECT_EQ(ghost.finish()->score, *alone.score);
        EXPECT_EQ(ghost.finish()->update, alone.frames);
        EXPECT_EQ(poseOf(*ghost.nut()), poses.at(alone.frames));
    }
}

TEST(Ghost, RacedPlayRecordsTheSamePlayAndVerifies) {
    struct Case {
        const char* racer;
        const char* ghost;
    };
    const Case cases[] = {{"level1-nut1", "level1-nut1"}, {"level2-nut2", "level2-nut3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.racer);
        const play::Replay racer = levelReplay(c.racer);
        const std::string aloneLine = play::replayPlay(racer).line();

        RacedPlay race(racer, levelReplay(c.ghost));
        while (race.running() && race.game.updateNumber() < 30 * 120) race.turn();
        EXPECT_EQ(race.outcome.line(), aloneLine);
        // What the raced play recorded plays to the same outcome without the ghost.
        EXPECT_EQ(race.recording.events.size(), racer.events.size());
        EXPECT_EQ(play::replayPlay(race.recording).line(), aloneLine);
    }
}

// What a race takes: only a play of this version that ends within the longest play; and however
// late a recording says it ends, a ghost run to its end stops at the longest play.
TEST(Ghost, RacesOnlyPlaysItCanAndRunsNoFurtherThanTheLongestPlay) {
    const play::Replay good = levelReplay("level1-nut1");
    struct Case {
        const char* why;
        std::function<void(play::Replay&)> change;
        bool raced;
    };
    const Case cases[] = {
        {"as shipped", [](play::Replay&) {}, true},
        {"another play version", [](play::Replay& r) { r.playVersion = "0123456789abcdef"; }, false},
        {"no end line", [](play::Replay& r) { r.end.reset(); }, false},
        {"an end past the longest play", [](play::Replay& r) { r.end = play::longestPlayUpdates(1) + 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        play::Replay replay = good;
        c.change(replay);
        EXPECT_EQ(play::canRace(replay), c.raced);
        RacedPlay race(good, replay);
        EXPECT_EQ(race.game.ghost() != nullptr, c.raced);
    }

    // Presses that keep the nut busy past the longest play, and an end line far beyond it.
    play::Replay endless = good;
    endless.events.clear();
    using Phase = platform::PointerEvent::Phase;
    for (std::int64_t update = 1; update < 2 * play::longestPlayUpdates(1); update += 14) {
        endless.events.push_back({update, {Phase::Down, 200, 140}});
        endless.events.push_back({update + 7, {Phase::Up, 200, 140}});
    }
    endless.end = 1000000000;
    play::Ghost ghost(endless);
    ghost.runToEnd();
    EXPECT_LE(ghost.updateNumber(), play::longestPlayUpdates(1));
}
