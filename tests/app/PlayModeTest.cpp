// `quillaby --level L --nut N` and its companions: replays, the outcome line, the level dump.
#include "play/Replay.h"
#include "support/PlayHarness.h"
#include "support/ShippedReplays.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

using testsupport::PlayHarness;

namespace {

// What one run of the game binary left behind: its exit code, or -1 when the shell did not end by
// a normal exit, and everything it wrote to its two output streams. No test here expects -1, so an
// abnormal end fails the status check.
struct GameRun {
    int status;
    std::string out;
    std::string errors;
};

// Runs the real binary through the shell and waits for it. Each call has its own temporary
// directory, which is both the game's data folder and the place for the captured output, so two
// runs share no saved state. The shell splits arguments at spaces, so one string can carry several
// options.
GameRun runGame(const std::string& arguments) {
    testsupport::TempDir dir;
    // The dummy audio driver lets SDL run without a sound device, and timeout ends a game that
    // hangs after 120 seconds instead of blocking the whole suite.
    const std::string command = std::string("SDL_AUDIODRIVER=dummy timeout 120 ") + QUILLABY_BINARY_DIR +
                                "/quillaby --headless --data-dir " + dir.path() + " " + arguments + " >" +
                                dir.file("stdout") + " 2>" + dir.file("stderr");
    const int raw = std::system(command.c_str());
    // Reads a captured file whole. One that cannot be opened gives an empty string, not an error.
    auto slurp = [&](const std::string& name) {
        std::ifstream in(dir.file(name));
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp("stdout"), slurp("stderr")};
}

// The outcome line of a run, the last line of its output.
nlohmann::json outcomeOf(const GameRun& run) {
    std::string text = run.out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // With a single line there is no newline left to find: rfind gives npos, and npos + 1 wraps to
    // 0, so the whole text is parsed. Empty output makes parse throw, which fails the test.
    return nlohmann::json::parse(text.substr(text.rfind('\n') + 1));
}

} // namespace

// Plays a level in this process while noting each pointer event with its update number, then hands
// the saved file to the separate binary and compares its outcome with the state of the harness's
// game.
TEST(PlayMode, AReplayPlaysBackToTheSameOutcome) {
    testsupport::HeadlessOptions options;
    options.seed = 4242;
    PlayHarness h(1, 2, options);
    play::Replay replay;
    replay.level = 1;
    replay.nutType = 2;
    // Taken from the running game, so the file carries the seed the play really used.
    replay.seed = h.game().seed();
    replay.stageWidth = 960;
    replay.stageHeight = 640;
    h.engine().recorder = [&](std::int64_t update, const platform::PointerEvent& event) {
        replay.events.push_back({update, event});
    };
    // A press on level 1's first hole as the nut drops past it, then presses on the nut's way and
    // on the nut itself, with drags, while it rolls.
    const int limit = 30 * 20;
    // Ends at the first win or loss, or after 600 updates, which is 20 seconds at 30 updates a
    // second.
    for (int i = 0; i < limit && h.host().wins.empty() && h.host().losses == 0; ++i) {
        if (i == 45) h.press({200, 170});     // the nut rolls off the wall's top and drops past it
        if (i == 80) h.release();
        // From here the touches repeat every 40 updates: a press at 85, a drag at 92, a release at
        // 100, then 125, 132, 140 and so on. They aim at the nut's current centre, so where they
        // land depends on how the play has gone.
        if (i > 80 && i % 40 == 5) h.press(h.nutCentre() + scene::Vec2{20, 10});
        if (i > 80 && i % 40 == 12) h.move(h.nutCentre() + scene::Vec2{-30, 0});
        if (i > 80 && i % 40 == 20) h.release();
        h.step();
    }
    ASSERT_FALSE(replay.events.empty());
    EXPECT_GE(h.nut().touches, 1) << "the replay should hold touches to be worth replaying";
    std::string expectedResult = !h.host().wins.empty() ? "won" : h.host().losses ? "lost" : "running";

    testsupport::TempDir dir;
    ASSERT_TRUE(replay.save(dir.file("play.replay")));
    // The same limit as the loop above, so that a play still undecided there stops at the same
    // update here and reports "running".
    GameRun run = runGame("--replay " + dir.file("play.replay") + " --outcome --frames " + std::to_string(limit));
    ASSERT_EQ(run.status, 0) << run.errors;
    nlohmann::json outcome = outcomeOf(run);
    EXPECT_EQ(outcome["result"], expectedResult);
    EXPECT_EQ(outcome["level"], 1);
    EXPECT_EQ(outcome["nut"], 2);
    EXPECT_EQ(outcome["touches"], h.nut().touches);
    EXPECT_EQ(outcome["frames"], h.game().updateNumber());
    // Compares the number as written in the JSON with the game's own text for it, so a difference
    // in formatting fails as well as a different value.
    EXPECT_EQ(outcome["time"].dump(), h.play().getTimeScore().toText());
    if (!h.host().wins.empty()) {
        EXPECT_EQ(outcome["score"].dump(), h.host().wins[0].toText());
    }

    // The same file again: the same line.
    GameRun again = runGame("--replay " + dir.file("play.replay") + " --outcome --frames " + std::to_string(limit));
    EXPECT_EQ(outcomeOf(again), outcome);
}

// Feeds a shipped replay into a live game and checks that the game's own recording holds just the
// last attempt, and that this recording wins again in the binary.
TEST(PlayMode, EveryPlayIsRecordedAsItRunsFromItsLastStart) {
    const std::optional<play::Replay> suite = testsupport::shippedReplay(1, 2);
    testsupport::HeadlessOptions options;
    options.seed = suite->seed;
    PlayHarness h(1, 2, options);
    using Phase = platform::PointerEvent::Phase;

    // A first attempt, abandoned by a restart: none of it belongs to the play that follows.
    h.engine().onPointer({Phase::Down, 300, 300});
    h.step(20);
    h.engine().onPointer({Phase::Up, 300, 300});
    h.step(5);
    h.reset();

    // The finishing play, as a finger would give it: each recorded move comes after a stray one
    // that the same update overrides, which the recording may leave out.
    std::size_t next = 0;
    while (h.host().wins.empty() && h.host().losses == 0 && h.game().updateNumber() < 3000) {
        // The update that the coming step will run. An event recorded for update 5 is therefore
        // handed over while the game's number is still 4.
        const std::int64_t update = h.game().updateNumber() + 1;
        for (; next < suite->events.size() && suite->events[next].update <= update; ++next) {
            const auto& event = suite->events[next].pointer;
            if (event.phase == Phase::Move) h.engine().onPointer({Phase::Move, event.x + 40, event.y - 40});
            h.engine().onPointer(event);
        }
        h.step();
    }
    ASSERT_EQ(h.host().wins.size(), 1u);
    const play::Replay recorded = h.game().replay();
    EXPECT_EQ(recorded.seed, suite->seed);
    EXPECT_EQ(recorded.end, h.game().updateNumber());
    // Equal counts show that the abandoned attempt's press and release are gone and that the stray
    // moves were dropped; any of them kept would make the recording longer.
    EXPECT_EQ(recorded.events.size(), suite->events.size());

    testsupport::TempDir dir;
    ASSERT_TRUE(recorded.save(dir.file("play.replay")));
    // No frame limit is given: the replay itself has to bring the play to its win.
    GameRun run = runGame("--replay " + dir.file("play.replay") + " --outcome");
    ASSERT_EQ(run.status, 0) << run.errors;
    const nlohmann::json outcome = outcomeOf(run);
    EXPECT_EQ(outcome["result"], "won");
    EXPECT_EQ(outcome["score"].dump(), h.host().wins[0].toText());
    EXPECT_EQ(outcome["frames"], *recorded.end);
}

TEST(PlayMode, OutcomeLineWhenTheFramesRunOutAndALevelOutsideOneToThreeIsLevelOne) {
    GameRun stopped = runGame("--level 7 --nut 3 --outcome --frames 45");
    ASSERT_EQ(stopped.status, 0) << stopped.errors;
    nlohmann::json running = outcomeOf(stopped);
    EXPECT_EQ(running["level"], 1);
    EXPECT_EQ(running["nut"], 3);
    EXPECT_EQ(running["result"], "running");
    EXPECT_TRUE(running["score"].is_null());
    EXPECT_EQ(running["frames"], 45);
    // 45 updates at 30 a second make 1.5 seconds.
    EXPECT_EQ(running["time"], 1.5);
}

TEST(PlayMode, BadPlayOptionsAreUsageErrors) {
    testsupport::TempDir dir;
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // game opens the file.
    std::ofstream(dir.file("notareplay")) << "hello\n";
    // The header has the form that the parser accepts for format 1; it is the unknown word "jump"
    // that spoils the file.
    std::ofstream(dir.file("badevent")) << "quillaby-replay 1 level 1 nut 1 seed 3 stage 960x640 dpi 160\n5 jump 1 2\n";
    const std::string cases[] = {"--level 1 --nut 4", "--level 1 --nut 0", "--dump-level 4",
                                 "--replay /no/such/file", "--replay " + dir.file("notareplay"),
                                 "--replay " + dir.file("badevent")};
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments);
        GameRun run = runGame(arguments);
        EXPECT_EQ(run.status, 2);
        // The first newline must also be the last character, so a message running over two lines
        // fails.
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
    }
}

TEST(Replay, ReadsWhatItWritesAndRefusesAnythingElse) {
    play::Replay replay;
    replay.level = 3;
    replay.nutType = 2;
    // Above 2147483647, the largest signed 32-bit value, so the seed has to stay unsigned on its
    // way through the text.
    replay.seed = 4000000000u;
    replay.dpi = 320;
    // Two events share update 3, which is allowed as long as updates never go backwards. 0.1f has
    // no exact binary form, so it shows whether the text keeps enough digits to restore the very
    // same float.
    replay.events = {{3, {platform::PointerEvent::Phase::Down, 10.5f, 20}},
                     {3, {platform::PointerEvent::Phase::Move, 11.25f, 20}},
                     {9, {platform::PointerEvent::Phase::Up, 0.1f, 1e4f}}};
    replay.playVersion = "00ff12ab";
    replay.end = 12;
    std::string error;
    auto back = play::Replay::parse(replay.toText(), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->toText(), replay.toText());
    EXPECT_EQ(back->events[2].pointer.x, 0.1f);

    EXPECT_EQ(back->playVersion, "00ff12ab");
    EXPECT_EQ(back->end, 12);
    // Format 1, as the plays recorded before it: no play version, no end.
    auto older = play::Replay::parse("quillaby-replay 1 level 2 nut 3 seed 3 stage 960x640 dpi 160\n4 down 1 2\n", error);
    ASSERT_TRUE(older) << error;
    EXPECT_TRUE(older->playVersion.empty());
    EXPECT_FALSE(older->end);

    const std::string header = "quillaby-replay 1 level 1 nut 1 seed 3 stage 960x640 dpi 160\n";
    const std::string current = "quillaby-replay 2 level 1 nut 1 seed 3 stage 960x640 dpi 160 play 0a1b\n";
    // The cases cover the header (a format 2 without its play version, an unknown format, capital
    // hex digits, values out of range, trailing words), the end mark (events after it, an end
    // before the last event, a second end, an end in format 1) and the event lines (a coordinate
    // missing or extra, updates running backwards or numbered 0, and number forms such as +1,
    // 0x1p3 and nan).
    const std::string bad[] = {"", "quillaby-replay 2 level 1 nut 1 seed 3 stage 960x640 dpi 160\n",
                               "quillaby-replay 3 level 1 nut 1 seed 3 stage 960x640 dpi 160 play 0a1b\n",
                               "quillaby-replay 2 level 1 nut 1 seed 3 stage 960x640 dpi 160 play 0A1B\n",
                               current + "5 down 1 2\n9 end\n10 up 1 2\n", current + "5 down 1 2\n4 end\n",
                               current + "5 down 1 2\n9 end\n9 end\n", header + "5 end\n",
                               current + "5 down +1 2\n", current + "5 down 0x1p3 2\n",
                               "quillaby-replay 1 level 4 nut 1 seed 3 stage 960x640 dpi 160\n",
                               "quillaby-replay 1 level 1 nut 1 seed -3 stage 960x640 dpi 160\n",
                               "quillaby-replay 1 level 1 nut 1 seed 3 stage 960x640 dpi 161\n",
                               "quillaby-replay 1 level 1 nut 1 seed 3 stage 960x640 dpi 160 extra\n",
                               header + "5 down 1\n", header + "5 down 1 2 3\n", header + "9 down 1 2\n4 up 1 2\n",
                               header + "0 down 1 2\n", header + "5 down nan 2\n"};
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(play::Replay::parse(text, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(PlayMode, DumpShowsTheWallsTheGoalAndTheNutBeforeTheFirstStep) {
    GameRun run = runGame("--dump-level 2 --nut 3");
    ASSERT_EQ(run.status, 0) << run.errors;
    nlohmann::json dump = nlohmann::json::parse(run.out);
    EXPECT_EQ(dump["level"], 2);
    // Parsed objects are compared, so neither key order nor spacing in the dump matters.
    EXPECT_EQ(dump["world"], nlohmann::json::parse(R"({"width":1380,"height":2800,"pixelsPerMeter":30,"gravity":[0,10]})"));
    EXPECT_EQ(dump["goal"], nlohmann::json::parse(R"({"x":150,"y":2600,"width":50,"height":50})"));
    // Still above the world's top edge at y 0, where the nut is placed before gravity has moved
    // it.
    EXPECT_EQ(dump["nut"], nlohmann::json::parse(R"({"x":100,"y":-50})"));
    const auto& bodies = dump["bodies"];
    // The layout's pieces come first; the nut, then the five walls follow in their order.
    std::size_t nut = 0;
    while (nut < bodies.size() && bodies[nut]["tag"] != "nut") ++nut;
    ASSERT_LT(nut + 5, bodies.size() + 1);
    EXPECT_EQ(bodies[nut]["type"], "dynamic");
    EXPECT_EQ(bodies[nut]["bullet"], true);
    EXPECT_EQ(bodies[nut]["fixtures"][0]["density"], 2);
    struct Span {
        double left, top, right, bottom;
    };
    // Bounding boxes in world pixels. The side, top and floor walls are 200 thick, so the left
    // one, centred on x 0, reaches 100 into the world. The top wall starts at x 260, which leaves
    // an opening from 100 to 260 beside the left wall.
    const Span walls[] = {{-100, 0, 100, 2800}, {1290, 0, 1490, 2800}, {260, -100, 1640, 100},
                          {0, 2700, 1380, 2900}, {120, 2665, 180, 2735}};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto& wall = bodies[nut + 1 + i];
        EXPECT_EQ(wall["type"], "static");
        // An exact comparison: a float 0.2 widened to double would be dumped as roughly
        // 0.200000003 and fail.
        EXPECT_EQ(wall["fixtures"][0]["friction"], 0.2);
        // Starts inside out, so the first vertex sets all four sides. A wall without vertices
        // would keep these extremes and fail the checks below.
        Span box{1e9, 1e9, -1e9, -1e9};
        for (const auto& vertex : wall["fixtures"][0]["vertices"]) {
            box = {std::min(box.left, vertex[0].get<double>()), std::min(box.top, vertex[1].get<double>()),
                   std::max(box.right, vertex[0].get<double>()), std::max(box.bottom, vertex[1].get<double>())};
        }
        EXPECT_NEAR(box.left, walls[i].left, 0.01);
        EXPECT_NEAR(box.top, walls[i].top, 0.01);
        EXPECT_NEAR(box.right, walls[i].right, 0.01);
        EXPECT_NEAR(box.bottom, walls[i].bottom, 0.01);
    }
}
