// The Verifier's own rules, with a runner whose plays the test decides: what is refused without
// playing, and the bounded queue on threads of its own (503 with Retry-After when it is full).
#include "support/ServiceProcess.h"

#include "server/HttpFront.h"
#include "server/PlayRunner.h"
#include "server/ScoreService.h"
#include "server/SqliteScoreStore.h"
#include "server/Verifier.h"
#include "play/Replay.h"

#include <gtest/gtest.h>

#include <condition_variable>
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
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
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
    void awaitStarted(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started >= count; });
    }
    int plays() {
        std::lock_guard lock(mutex);
        return started;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int started = 0;
};

std::string replayText(int level, int nutType, std::int64_t end, const std::string& version = "0123456789abcdef") {
    play::Replay replay;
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
    const Case cases[] = {
        {"no replay", std::nullopt, 1, 1, "missing field replay"},
        {"larger than the limit", std::string(server::maxReplayBytes + 1, '1'), 1, 1, "the replay is larger"},
        {"not a replay", std::string("29.6"), 1, 1, "the replay is not readable"},
        {"format 1, no play version", std::string("quillaby-replay 1 level 1 nut 1 seed 3 stage 960x640 dpi 160\n"), 1, 1,
         "the replay names no play version"},
        {"another play version", replayText(1, 1, 947, "fedcba9876543210"), 1, 1, "the replay is of play version fedcba"},
        {"another level", replayText(2, 1, 947), 1, 1, "the replay is of level 2, not level 1"},
        {"another nut type", replayText(1, 3, 947), 1, 1, "the replay is of nut type 3, not nut type 1"},
        {"no end line", replayText(1, 1, 947).substr(0, replayText(1, 1, 947).rfind("947 end")), 1, 1,
         "the replay has no end line"},
        {"a Bomb play past its countdown", replayText(1, 3, bombLimit + 1), 1, 3, "the replay lasts"},
        {"far past any bound", replayText(1, 1, 900'000'000), 1, 1, "the replay lasts 900000000 updates"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string reason = server::checkReplay(runner, {c.level, c.nutType, 2960, c.replay});
        EXPECT_EQ(reason.substr(0, c.reasonStart.size()), c.reasonStart) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos);
    }
    EXPECT_EQ(runner.plays(), 0);

    // Within the bound it is played, and the score must be the one the play gives.
    EXPECT_EQ(server::checkReplay(runner, {1, 3, 2960, replayText(1, 3, bombLimit)}), "");
    EXPECT_EQ(server::checkReplay(runner, {1, 1, 2961, replayText(1, 1, 947)}),
              "the replay finishes with 29.6 s, not 29.61 s");
    EXPECT_EQ(runner.plays(), 2);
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

    runner.release();
    for (auto* answer : {&playing, &waiting}) {
        auto result = answer->get();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200) << result->body;
    }
    const auto metrics = client().Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_NE(metrics->body.find("scores_verified 2\n"), std::string::npos) << metrics->body;
    EXPECT_NE(metrics->body.find("verify_busy 1\n"), std::string::npos) << metrics->body;
    EXPECT_EQ(store.best(1, 1, {"7"}).at(0).hundredths, 2960);
}

} // namespace
