// The hint: the move it finds, taken on the play itself, gets the nut on; the search never
// touches the play it looks at; and a new player who presses only what the hint shows finishes
// level 1.
#include "play/Hint.h"
#include "play/levels/ALevel.h"
#include "play/pieces/Hole.h"
#include "play/ReplayRun.h"
#include "support/PlayHarness.h"
#include "support/SuitePlay.h"

#include <box2d/b2_body.h>
#include <box2d/b2_world.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using scene::Vec2;
using testsupport::PlayHarness;
using Status = play::HintSearch::Status;

constexpr int sliceUpdates = 400;             // the most updates of the copy one frame gives the search
constexpr double sliceMs = 4;                 // and the most of a frame's time

struct Searched {
    Status status;
    play::HintMove move;
    int frames = 0;
    double milliseconds = 0;                  // of search, all frames together
    double longestFrameMs = 0;                // of search in one frame, the copy's making included
};

// Runs a search to its end a frame's slice at a time, timing the slices. The game also ends a
// search at 100 ms; here the search's own cap on the copy's updates ends it, so that the result
// does not hang on the machine's speed (nor a sanitizer's), and the time is reported.
Searched search(play::Game& game) {
    const auto began = std::chrono::steady_clock::now();
    play::HintSearch hint(game);
    Searched out{hint.status(), {}};
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); };
    while (out.status == Status::Searching) {
        const auto frame = Clock::now();
        out.status = hint.advance(sliceUpdates, [&] { return since(frame) >= sliceMs; });
        out.longestFrameMs = std::max(out.longestFrameMs, since(frame));
        ++out.frames;
    }
    out.milliseconds = since(began);
    if (out.status == Status::Found) out.move = hint.move();
    return out;
}

// The player doing what the ghost finger shows: press, follow it an update at a time, let go.
void takeMove(PlayHarness& h, const play::HintMove& move) {
    h.press(move.press);
    h.step();
    for (const Vec2& at : move.path) {
        h.move(at);
        h.step();
    }
    h.step(move.hold);
    h.release(move.path.back());
    h.step();
}

double progress(PlayHarness& h) {
    return play::routeStanding(h.play().getLevel()->getRoute(), h.nutCentre(), h.play().physicsWorld());
}

bool anyHoleOpen(PlayHarness& h) {
    for (scene::DisplayObject* member : h.play().getHolesGroup().members()) {
        const auto* hole = dynamic_cast<const play::Hole*>(member);
        if (hole && !hole->isClosed()) return true;
    }
    return false;
}

testsupport::HeadlessOptions optionsOf(const play::Replay& replay) {
    testsupport::HeadlessOptions options;
    options.seed = replay.seed;
    options.dpi = replay.dpi;
    options.stage = {replay.stageWidth, replay.stageHeight};
    return options;
}

// Whether the nut got on after the move: along the route by the measure the game watches, or home.
bool gotOn(PlayHarness& h, double before) {
    h.step(play::HintSearch::settleUpdates);
    if (h.play().getNut()->isDead()) return false;
    return h.play().isFinished() || !h.host().wins.empty() || progress(h) >= before + play::ProgressWatch::minGain;
}

TEST(Hint, ItsMoveGetsTheNutOnFromStatesAlongTheShippedPlays) {
    int cases = 0, freed = 0, found = 0, waitingFreed = 0, frames = 0, slowest = 0;
    double searchMs = 0, longestMs = 0, longestFrameMs = 0;
    for (int level = 1; level <= 3; ++level) {
        for (int nut = 1; nut <= 3; ++nut) {
            const servertest::SuitePlay shipped = servertest::suitePlay(level, nut);
            std::string error;
            const auto replay = play::Replay::parse(shipped.replay, error);
            ASSERT_TRUE(replay) << error;
            // Every 3 s of the play, where the nut has come to rest and no hole is held, as the
            // game's watch finds it when it offers the hint.
            std::int64_t lastSampled = -1;
            for (std::int64_t from = 150; from < replay->end.value_or(0); from += 90) {
                PlayHarness h(level, nut, optionsOf(*replay));
                play::feedReplay(h.engine(), *replay);
                h.step(int(from));
                const bool settled = h.stepUntil(
                    [&] { return h.nut().getVelocity().length() < 1.5 && !anyHoleOpen(h) && !h.engine().pointer().pressed(); },
                    120);
                // Two samples that come to rest at the same moment are one state.
                if (!settled || h.play().isFinished() || !h.host().wins.empty() || h.game().updateNumber() == lastSampled)
                    continue;
                lastSampled = h.game().updateNumber();
                h.engine().beforeUpdate = nullptr;
                SCOPED_TRACE(testing::Message() << "level " << level << " nut " << nut << " at update "
                                                << h.game().updateNumber());
                const double before = progress(h);
                const Searched hint = search(h.game());
                ++cases;
                searchMs += hint.milliseconds;
                longestMs = std::max(longestMs, hint.milliseconds);
                longestFrameMs = std::max(longestFrameMs, hint.longestFrameMs);
                frames += hint.frames;
                slowest = std::max(slowest, hint.frames);
                // What waiting alone would have done, for the figures.
                {
                    PlayHarness idle(level, nut, optionsOf(*replay));
                    play::feedReplay(idle.engine(), *replay);
                    idle.step(int(h.game().updateNumber()));
                    idle.engine().beforeUpdate = nullptr;
                    idle.step(30);
                    if (gotOn(idle, before)) ++waitingFreed;
                }
                if (hint.status != Status::Found) continue;
                ++found;
                takeMove(h, hint.move);
                if (gotOn(h, before)) ++freed;
            }
        }
    }
    std::printf("hint from %d states along the shipped plays: a move in %d, the nut got on in %d (%.0f %%; waiting "
                "alone: %d); search %.1f ms a hint on average, %.1f ms at most, in %.1f frames on average, %d at most; "
                "%.1f ms of search in a frame at most\n",
                cases, found, freed, 100.0 * freed / std::max(cases, 1), waitingFreed, searchMs / std::max(cases, 1),
                longestMs, double(frames) / std::max(cases, 1), slowest, longestFrameMs);
    ASSERT_GT(cases, 20);
    EXPECT_GE(freed * 10, cases * 9);
}

std::uint64_t bodiesDigest(b2World& world) {
    std::uint64_t digest = 1469598103934665603ull;
    for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
        const float values[] = {b->GetPosition().x, b->GetPosition().y, b->GetAngle(), b->GetLinearVelocity().x,
                                b->GetLinearVelocity().y, b->GetAngularVelocity()};
        unsigned char bytes[sizeof values];
        std::memcpy(bytes, values, sizeof values);
        for (unsigned char c : bytes) digest = (digest ^ c) * 1099511628211ull;
    }
    return digest;
}

TEST(Hint, SearchingLeavesThePlayItsOutcomeAndItsRecordingAsTheyWouldBe) {
    for (int nut = 1; nut <= 3; ++nut) {
        SCOPED_TRACE(testing::Message() << "nut " << nut);
        std::string error;
        const auto replay = play::Replay::parse(servertest::suitePlay(1, nut).replay, error);
        ASSERT_TRUE(replay) << error;
        struct Seen {
            std::vector<std::uint64_t> digests;
            std::string recording;
        };
        auto play = [&](bool hinting, int& searches) {
            Seen seen;
            const play::PlayOutcome outcome = play::replayPlay(*replay, 30 * 3600, [&](play::Game& game) {
                play::PlayState* state = game.play();
                if (!state || !state->physicsWorld()) return;
                if (hinting && game.updateNumber() % 20 == 0) {
                    const Searched hint = search(game);
                    if (hint.status != Status::Unavailable) ++searches;
                }
                seen.digests.push_back(bodiesDigest(*state->physicsWorld()));
                seen.recording = game.replay().toText();
            });
            seen.recording += outcome.line();
            return seen;
        };
        int searches = 0;
        const Seen alone = play(false, searches);
        const Seen hinted = play(true, searches);
        EXPECT_GT(searches, 5);
        EXPECT_EQ(alone.recording, hinted.recording);
        ASSERT_EQ(alone.digests.size(), hinted.digests.size());
        EXPECT_TRUE(alone.digests == hinted.digests);
    }
}

// The pocket between the tree and the wedge on the sloping ledge, where the nut comes to rest with
// one hole barely reaching it: a new player's trap, which only a lift and a flick gets out of.
TEST(Hint, FreesTheNutFromThePocketByTheTree) {
    testsupport::HeadlessOptions options;
    options.seed = 11;
    PlayHarness h(1, 1, options);
    h.step(5);
    h.placeNut({300, 1800});
    h.step(150);
    ASSERT_LT((h.nutCentre() - Vec2{220, 1820}).length(), 15) << h.nutCentre().x << ", " << h.nutCentre().y;
    const Searched trapped = search(h.game());
    std::printf("in the pocket: a move found after %.1f ms of search in %d frames\n", trapped.milliseconds,
                trapped.frames);
    ASSERT_EQ(trapped.status, Status::Found);
    const double before = progress(h);
    takeMove(h, trapped.move);
    EXPECT_TRUE(gotOn(h, before)) << "the nut is at " << h.nutCentre().x << ", " << h.nutCentre().y;
}

TEST(Hint, HasNothingToSearchWhileAHoleIsHeldAndSaysSoWhereNoHoleReachesTheNut) {
    PlayHarness h(1, 1);
    // The nut in the opening, before it has dropped to the first ledge: no hole reaches it.
    h.step(10);
    EXPECT_EQ(search(h.game()).status, Status::OutOfReach);
    h.step(150);
    h.press({200, 170});
    h.step();
    EXPECT_EQ(search(h.game()).status, Status::Unavailable);
    h.release();
    h.step();
    EXPECT_NE(search(h.game()).status, Status::Unavailable);
}

// A new player who, whenever the nut has stopped, presses only what the hint shows (and restarts
// where it says no move frees the nut).
TEST(Hint, ANewPlayerFollowingTheHintFinishesLevelOneWithinThreeMinutes) {
    const std::pair<int, std::pair<int, int>> densities[] = {{160, {960, 640}}, {240, {1280, 720}}, {320, {1920, 1080}}};
    for (const auto& [dpi, stage] : densities) {
        SCOPED_TRACE(testing::Message() << dpi << " dpi");
        testsupport::HeadlessOptions options;
        options.seed = 3;
        options.dpi = dpi;
        options.stage = stage;
        PlayHarness h(1, 1, options);
        constexpr int limit = 3 * 60 * 30;
        int played = 0, hints = 0, restarts = 0, still = 0;
        double longestMs = 0;
        while (h.host().wins.empty() && played < limit) {
            const int before = int(h.game().updateNumber());
            still = h.nut().getVelocity().length() < 1 ? still + 1 : 0;
            if (still >= 15 && !h.play().isFinished()) {
                const Searched hint = search(h.game());
                longestMs = std::max(longestMs, hint.milliseconds);
                ++hints;
                if (hint.status == Status::Found) {
                    takeMove(h, hint.move);
                } else if (hint.status == Status::OutOfReach) {
                    h.step(30);
                } else if (hint.status == Status::NoMove) {
                    ++restarts;
                    h.reset();
                    h.step();
                }
                still = 0;
            } else {
                h.step();
            }
            played += std::max(1, int(h.game().updateNumber()) - before);
        }
        ASSERT_EQ(h.host().wins.size(), 1u) << "stuck at " << h.nutCentre().x << ", " << h.nutCentre().y;
        std::printf("%d dpi: won in %.1f s of play, %d hints, %d restarts, the longest search %.1f ms\n", dpi,
                    played / 30.0, hints, restarts, longestMs);
    }
}

} // namespace
