// The Verifier's own rules, with a runner whose plays the test decides: what is refused without
// playing, and the bounded queue on threads of its own (503 with Retry-After when it is full).
#include "support/ServiceProcess.h"

#include "server/http/HttpFront.h"
#include "server/verify/PlayRunner.h"
#include "server/service/ScoreService.h"
#include "server/store/SqliteScoreStore.h"
#include "server/verify/Verifier.h"
#include "play/Replay.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>

namespace {

using servertest::TempDir;
using servertest::formType;
using servertest::subPath;

// Every play is won at its end update with 29.6 s; plays wait while the gate is shut.
class ScriptedRunner final : public server::PlayRunner {
public:
    std::string_view playVersion() const override { return "0123456789abcdef"; }
    Outcome run(const play::Replay& replay, std::int64_t maxUpdates) override {
        std::unique_lock lock(mutex);
        ++started;
        seeds.push_back(replay.seed);
        changed.notify_all();
        changed.wait(lock, [this] { return open || passes > 0; });
        if (!open) --passes;
        return {Outcome::Result::Won, 2960, std::min<std::int64_t>(*replay.end, maxUpdates)};
    }
    void shut() {
        std::lock_guard lock(mutex);
        open = false;
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Lets one waiting play finish, the gate staying shut for the others, and waits until another
    // has started in its place: false when none has within 10 s.
    bool letOneFinish() {
        std::unique_lock lock(mutex);
        const int before = started;
        ++passes;
        changed.notify_all();
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return started > before; });
    }
    void awaitStarted(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started >= count; });
    }
    int plays() {
        std::lock_guard lock(mutex);
        return started;
    }
    std::vector<std::uint32_t> startedSeeds() {
        std::lock_guard lock(mutex);
        return seeds;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int passes = 0;   // plays let finish while the gate is shut
    int started = 0;
    std::vector<std::uint32_t> seeds;   // of the replays started, in the order they started
};

std::string replayText(int level, int nutType, std::int64_t end, const std::string& version = "0123456789abcdef",
                       std::uint32_t seed = 0) {
    play::Replay replay;
    replay.seed = seed;
    replay.level = level;
    replay.nutType = nutType;
    replay.playVersion = version;
    replay.events = {{1, {platform::PointerEvent::Phase::Down, 200, 170}}, {5, {platform::PointerEvent::Phase::Up, 200, 170}}};
    replay.end = end;
    return replay.toText();
}

TEST(Verifier, RefusesWithoutPlayingWhatCannotEarnTheScore) {
    ScriptedRunner runner;
    struct Case {
        const char* why;
        std::optional<std::string> replay;
        int level = 1, nutType = 1;
        std::string reasonStart;
    };
    const std::int64_t bombLimit = server::longestPlayUpdates(3);
    // The replay of a play on another stage or at another density than the game's platforms give.
    const auto onStage = [](const std::string& stageAndDpi) {
        std::string text = replayText(1, 1, 947);
        const std::string made = "stage 960x640 dpi 160";
        return text.replace(text.find(made), made.size(), stageAndDpi);
    };
    const Case cases[] = {
        {"no replay", std::nullopt, 1, 1, "missing field replay"},
        {"larger than the limit", std::string(server::maxReplayBytes + 1, '1'), 1, 1, "the replay is larger"},
        {"not a replay", std::string("29.6"), 1, 1, "the replay is not readable"},
        {"format 1, no play version", std::string("quillaby-replay 1 level 1 nut 1 seed 3 stage 960x640 dpi 160\n"), 1, 1,
         "the replay names no play version"},
        {"another play version", replayText(1, 1, 947, "fedcba9876543210"), 1, 1, "the replay is of play version fedcba"},
        {"a stage narrower than a window can be", onStage("stage 159x640 dpi 160"), 1, 1,
         "the replay is not readable: its stage 159x640 is not one the game plays on (160 to 8192 pixels a side)"},
        {"a stage taller than any the game is given", onStage("stage 960x8193 dpi 160"), 1, 1,
         "the replay is not readable: its stage 960x8193 is not one the game plays on"},
        {"a density the game has no pictures for", onStage("stage 960x640 dpi 200"), 1, 1,
         "the replay is not readable: its density 200 dpi is not one the game draws at (160, 240 or 320)"},
        {"another level", replayText(2, 1, 947), 1, 1, "the replay is of level 2, not level 1"},
        {"another nut type", replayText(1, 3, 947), 1, 1, "the replay is of nut type 3, not nut type 1"},
        {"no end line", replayText(1, 1, 947).substr(0, replayText(1, 1, 947).rfind("947 end")), 1, 1,
         "the replay has no end line"},
        {"a Bomb play past its countdown", replayText(1, 3, bombLimit + 1), 1, 3, "the replay lasts"},
        {"far past any bound", replayText(1, 1, 900'000'000), 1, 1, "the replay lasts 900000000 updates"},
        // The slow replay of a flood: pressing until the longest Normal play, claiming 29.6 s.
        {"a Normal play ending long after its claimed time", replayText(1, 1, 18090), 1, 1,
         "the replay lasts 18090 updates, longer than a play of 29.6 s can (979 updates)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string reason = server::checkReplay(runner, {c.level, c.nutType, 2960, c.replay}).reason();
        EXPECT_EQ(reason.substr(0, c.reasonStart.size()), c.reasonStart) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos);
    }
    EXPECT_EQ(runner.plays(), 0);

    // Within the bounds it is played, and the score must be the one the play gives.
    EXPECT_EQ(server::checkReplay(runner, {1, 3, 2960, replayText(1, 3, bombLimit)}).reason(), "");
    EXPECT_EQ(server::checkReplay(runner, {1, 1, 2960, onStage("stage 160x8192 dpi 320")}).reason(), "");
    EXPECT_EQ(server::checkReplay(runner, {1, 1, 2961, replayText(1, 1, 947)}).reason(),
              "the replay finishes with 29.6 s, not 29.61 s");
    EXPECT_EQ(runner.plays(), 3);
}

TEST(Verifier, PlaysOffTheHttpThreadsAndAnswersBusyWhenTheQueueIsFull) {
    TempDir dir;
    server::SqliteScoreStore store(dir.file("scores.sqlite"));
    ScriptedRunner runner;
    server::Verifier verifier(runner, {server::VerifyMode::Required, 1, 1});   // one thread, one waiting
    server::ScoreService service(store, nullptr, server::SiteFiles{"page", "icon"}, &verifier);
    server::HttpFront front(service, nullptr, {"127.0.0.1:0", 2, std::chrono::seconds(30)});
    auto client = [&] {
        httplib::Client made("127.0.0.1", front.port());
        made.set_read_timeout(20);
        return made;
    };
    const std::string body = "uid=7&nut=1&lvl=1&val=29.6&replay=" + httplib::detail::encode_query_param(replayText(1, 1, 947));

    runner.shut();
    auto playing = std::async(std::launch::async, [&] { return client().Post(subPath, body, formType); });
    runner.awaitStarted(1);
    auto waiting = std::async(std::launch::async, [&] { return client().Post(subPath, body, formType); });
    while (verifier.counts().queued < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Both HTTP threads still answer while one replay plays and another waits for it.
    auto busy = client().Post(subPath, body, formType);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503);
    EXPECT_EQ(busy->get_header_value("Retry-After"), "1");
    auto health = client().Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    auto ready = client().Get("/readyz");   // alive, but a submission would be turned away now
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, 503);

    runner.release();
    for (auto* answer : {&playing, &waiting}) {
        auto result = answer->get();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200) << result->body;
    }
    EXPECT_EQ(client().Get("/readyz")->status, 200);
    const auto metrics = client().Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_NE(metrics->body.find("\nquillaby_scores_verifications_total{outcome=\"verified\"} 2\n"), std::string::npos)
        << metrics->body;
    EXPECT_NE(metrics->body.find("\nquillaby_scores_verify_busy_total 1\n"), std::string::npos) << metrics->body;
    EXPECT_EQ(store.best(1, 1, {"7"}).at(0).hundredths, 2960);
}

// What a verifier answered, in the order it answered, with when.
struct Answers {
    std::mutex mutex;
    std::vector<std::pair<std::string, server::Verifier::Verdict::Kind>> order;
    std::vector<std::chrono::steady_clock::time_point> at;
    std::function<void(server::Verifier::Verdict)> to(std::string name) {
        return [this, name](server::Verifier::Verdict verdict) {
            std::lock_guard lock(mutex);
            order.emplace_back(name, verdict.kind);
            at.push_back(std::chrono::steady_clock::now());
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return order.size();
    }
    void awaitCount(std::size_t n) {
        while (count() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// One account flooding slow replays gets one play at a time and its turn among the others: an
// honest player's replay is played next but one, and the flood's surplus is turned away a second
// after it came, so it cannot come straight back.
TEST(Verifier, SharesItsThreadsFairlyByUidAndAddress) {
    using Kind = server::Verifier::Verdict::Kind;
    ScriptedRunner runner;
    Answers answers;
    server::Verifier verifier(runner, {server::VerifyMode::Required, 2, 64, 4});
    // Each sender's replay carries a seed of its own, so that the runner tells the order of the plays.
    const auto claim = [](std::uint32_t seed) {
        return server::ReplayClaim{1, 1, 2960, replayText(1, 1, 947, "0123456789abcdef", seed)};
    };
    runner.shut();
    verifier.check(claim(1), {"1", "10.0.0.1"}, answers.to("flood1"));
    runner.awaitStarted(1);
    for (std::uint32_t i = 2; i <= 6; ++i) verifier.check(claim(i), {"1", "10.0.0.1"}, answers.to("flood" + std::to_string(i)));
    const auto sent = std::chrono::steady_clock::now();
    verifier.check(claim(30), {"3", "10.0.0.1"}, answers.to("same address"));
    verifier.check(claim(20), {"2", "10.0.0.2"}, answers.to("honest"));
    runner.awaitStarted(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Two threads, but one play for the flood's uid and address: the other thread plays the honest one.
    EXPECT_EQ(runner.startedSeeds(), (std::vector<std::uint32_t>{1, 20}));
    EXPECT_EQ(verifier.counts().queued, 5u);   // four of the flood (its share) and the same address's
    answers.awaitCount(1);                      // the flood's one past its share
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(900));
    {
        std::lock_guard lock(answers.mutex);
        EXPECT_EQ(answers.order[0], std::pair(std::string("flood6"), Kind::Busy));
    }
    runner.release();
    answers.awaitCount(8);
    // Once the flood's play ends, its next one, then the other uid's turn before the flood's third.
    EXPECT_EQ(runner.startedSeeds(), (std::vector<std::uint32_t>{1, 20, 2, 30, 3, 4, 5}));
}

// Many accounts behind one address, or a flood spread over many addresses, fill the queue; an
// honest player's replay from an address of its own still takes a place (the newest replay of the
// address holding the most gives it up) and is played after at most one play of each address
// ahead of it.
TEST(Verifier, KeepsAPlaceForEveryAddressWhateverTheAccountsBehindOne) {
    using Kind = server::Verifier::Verdict::Kind;
    struct Case {
        const char* name;
        int addresses, perAddress, uidsPerAddress;
    };
    const Case cases[] = {{"one address, 30 accounts, 120 connections", 1, 120, 30},
                          {"49 addresses, 4 connections each", 49, 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRunner runner;
        Answers answers;
        constexpr int threads = 2;
        server::Verifier verifier(runner, {server::VerifyMode::Required, threads, 64, 4});   // the default queue
        runner.shut();
        std::uint32_t seed = 0;
        for (int a = 0; a < c.addresses; ++a)
            for (int k = 0; k < c.perAddress; ++k)
                verifier.check({1, 1, 2960, replayText(1, 1, 947, "0123456789abcdef", ++seed)},
                               {std::to_string(a * 100 + k % c.uidsPerAddress), "10.0." + std::to_string(a) + ".1"},
                               answers.to("flood"));
        runner.awaitStarted(std::min(threads, c.addresses));
        constexpr std::uint32_t honestSeed = 1'000'000;
        verifier.check({1, 1, 2960, replayText(1, 1, 947, "0123456789abcdef", honestSeed)}, {"honest", "10.9.9.9"},
                       answers.to("honest"));
        EXPECT_LE(verifier.counts().queued, 64u);
        // The plays start in the order the verifier took them only while no thread that took one
        // lags behind the others (one can fall a whole run of the other's plays behind before it
        // reaches the runner): once every thread that can play is in a play, they are let finish
        // one at a time until the honest one starts.
        runner.awaitStarted(std::min(threads, c.addresses + 1));
        const auto honestStarted = [&] {
            const auto seeds = runner.startedSeeds();
            return std::find(seeds.begin(), seeds.end(), honestSeed) != seeds.end();
        };
        while (!honestStarted() && runner.letOneFinish()) {
        }
        runner.release();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::optional<Kind> honest;
        while (!honest && std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(answers.mutex);
                for (const auto& [name, kind] : answers.order)
                    if (name == "honest") honest = kind;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(honest);
        EXPECT_EQ(*honest, Kind::Verified);
        const auto seeds = runner.startedSeeds();
        const auto at = std::find(seeds.begin(), seeds.end(), honestSeed) - seeds.begin();
        EXPECT_LE(at, c.addresses + threads) << "plays started before the honest one";
    }
}

// At the end of the drain the replays not yet started are answered Busy at once, and so is every
// later one; the play under way still finishes and is answered.
TEST(Verifier, SheddingAnswersWhatWaitsAndLetsThePlayUnderWayFinish) {
    using Kind = server::Verifier::Verdict::Kind;
    ScriptedRunner runner;
    Answers answers;
    server::Verifier verifier(runner, {server::VerifyMode::Required, 1, 64, 4});
    const server::ReplayClaim claim{1, 1, 2960, replayText(1, 1, 947)};
    runner.shut();
    verifier.check(claim, {"1", ""}, answers.to("playing"));
    runner.awaitStarted(1);
    verifier.check(claim, {"2", ""}, answers.to("waiting"));
    verifier.check(claim, {"3", ""}, answers.to("waiting"));
    const auto shed = std::chrono::steady_clock::now();
    verifier.shedQueued();
    verifier.check(claim, {"4", ""}, answers.to("later"));
    answers.awaitCount(3);
    EXPECT_LT(std::chrono::steady_clock::now() - shed, std::chrono::milliseconds(500));
    runner.release();
    answers.awaitCount(4);
    std::lock_guard lock(answers.mutex);
    const std::vector<std::pair<std::string, Kind>> expected = {
        {"waiting", Kind::Busy}, {"waiting", Kind::Busy}, {"later", Kind::Busy}, {"playing", Kind::Verified}};
    EXPECT_EQ(answers.order, expected);
    EXPECT_EQ(runner.plays(), 1);
}

} // namespace
