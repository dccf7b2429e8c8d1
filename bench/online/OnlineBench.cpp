// No answer holds the loop. The score board loads the best scores of five friends; the Graph
// answers for their rows come 2 s late. Side by side in one run:
//  - idle: the board with its list in place, turn after turn;
//  - waiting: the turns from the start of a load until its rows appear.
//  - fetching: the turns from pressing a friend's row until the watch screen shows the play the
//    score service sent 2 s later.
// Each reports the longest turn (max_turn_ms) and the median (median_turn_ms); waiting also
// reports the time from the last answer leaving the server to the rows on the screen
// (rows_after_answer_ms) and the turns begun in that time (turns_after_answer), which include
// the way through loopback TCP and libcurl's worker; fetching reports the same from the play's
// answer to the watch screen (watch_after_answer_ms, turns_after_answer) and the longest turn
// begun before that answer (max_waiting_turn_ms); its longest turn is the one that makes the play.
//  - merging: the merge of records at a sign-in (as LoginView starts it): the call itself
//    (start_ms), then the turns until the service's record, answered 2 s late, is in the local
//    store and its play, 2 s later again, kept beside it (records_after_answer_ms from the
//    records' answer to the record written).
// Run: build/release/bench/bench_online (headless; it sets SDL's dummy drivers itself).
#include "app/Main.h"
#include "play/PlayVersion.h"
#include "play/Replay.h"
#include "support/HeadlessGame.h"
#include "views/HighScoreView.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const char* const friendIds[] = {"100002", "100003", "100004", "100005", "100006"};

// The shipped play of level 1 with the Normal nut, as this build records it.
std::string friendsPlay() {
    std::string error;
    auto replay = play::Replay::load(QUILLABY_ASSET_DIR "/demos/level1-nut1.replay", error);
    if (!replay) return {};
    replay->playVersion = std::string(play::playVersion());
    return replay->toText();
}

// Graph, pictures and the score service on one loopback port; the friends' rows answer late.
class SlowOutside {
public:
    SlowOutside() {
        server.Get("/", [](const httplib::Request&, httplib::Response& r) { r.set_content("ok", "text/plain"); });
        server.Get("/v19.0/me", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(R"({"id":"100001","name":"Sam Player","first_name":"Sam"})", "application/json");
        });
        server.Get(R"(/v19.0/(\d+)/picture)", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
        server.Get(R"(/v19.0/(\d+))", [this](const httplib::Request& request, httplib::Response& r) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            r.set_content(R"({"id":")" + std::string(request.matches[1]) + R"(","first_name":"F"})", "application/json");
            lastAnswer.store(Clock::now().time_since_epoch().count());
        });
        server.Post("/lab/brackenfold/quillaby/zindleGet.php", [](const httplib::Request&, httplib::Response& r) {
            std::string reply = "<scores>";
            int value = 20;
            for (const char* id : friendIds)
                reply += std::string("<user uid=\"") + id + "\"><uid>" + id + "</uid><value>" + std::to_string(value++) +
                         "</value></user>";
            r.set_content(reply + "</scores>", "text/xml");
        });
        server.Post("/lab/brackenfold/quillaby/records", [this](const httplib::Request&, httplib::Response& r) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            r.set_content(R"(<records uid="100001"><record nut="1" lvl="1" value="25"/></records>)", "text/xml");
            lastRecords.store(Clock::now().time_since_epoch().count());
        });
        server.Get("/lab/brackenfold/quillaby/replay", [this](const httplib::Request&, httplib::Response& r) {
            std::this_thread::sleep_for(std::chrono::milliseconds(replayDelayMs.load()));
            r.set_content(friendsPlay(), "text/plain");
            lastReplay.store(Clock::now().time_since_epoch().count());
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~SlowOutside() {
        server.stop();
        thread.join();
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port); }

    std::atomic<int> delayMs{0};
    std::atomic<Clock::rep> lastAnswer{0};
    std::atomic<int> replayDelayMs{0};
    std::atomic<Clock::rep> lastReplay{0};
    std::atomic<Clock::rep> lastRecords{0};

private:
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

testsupport::HeadlessOptions optionsFor(const SlowOutside& outside) {
    testsupport::HeadlessOptions options;
    auto& s = options.settings;
    s.facebookHomeAddress = outside.address() + "/";
    s.graphAddress = s.graphPictureAddress = s.facebookLoginAddress = outside.address() + "/v19.0";
    s.siteAddress = outside.address() + "/lab/brackenfold/quillaby/";
    return options;
}

struct Board {
    SlowOutside outside;
    testsupport::HeadlessGame game{optionsFor(outside)};
    app::ScreenDriver& driver = game.driver();

    Board() {
        auto store = game.services().store.open();
        store.write("facebook_uid", std::string("100001"));
        platform::Records friends;
        for (const char* id : friendIds) friends.push_back({{"uid", id}});
        store.write("facebook_friends", friends);
        store.flush();
        while (driver.viewName() != "LoginView") driver.turn();
        bool ready = false;
        driver.main()->online().facebook->initialise("284611094951223", "bench-token", [&](bool) { ready = true; });
        until([&] { return ready; });
        driver.main()->navigator().push(views::HighScoreView::factory(*driver.main()), ui::Transition::none());
        until([&] { return listed(); });
    }
    bool listed() {
        auto* list = driver.find("highScoreContainer");
        return list && !list->describeText().empty();
    }
    template <typename Done>
    void until(Done done) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!done() && Clock::now() < deadline) {
            driver.turn();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // One turn of the loop, timed; the start of the turn is kept too.
    double timedTurn(Clock::time_point& started) {
        started = Clock::now();
        driver.turn();
        return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    }
};

void report(benchmark::State& state, std::vector<double> turns) {
    std::sort(turns.begin(), turns.end());
    state.counters["max_turn_ms"] = turns.empty() ? 0 : turns.back();
    state.counters["median_turn_ms"] = turns.empty() ? 0 : turns[turns.size() / 2];
    state.counters["turns"] = double(turns.size());
}

void idleBoard(benchmark::State& state) {
    Board board;
    std::vector<double> turns;
    for (auto _ : state) {
        // As many turns as a 2 s wait takes at the loop's own pace.
        Clock::time_point started;
        const auto end = Clock::now() + std::chrono::milliseconds(2100);
        while (Clock::now() < end) {
            turns.push_back(board.timedTurn(started));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    report(state, turns);
}

void waitingBoard(benchmark::State& state) {
    Board board;
    board.outside.delayMs = 2000;
    std::vector<double> turns;
    double lateTurns = 0;
    double lateMs = 0;
    for (auto _ : state) {
        board.driver.tap("normalNutColour");   // a new load: the list goes, the query goes out
        std::vector<Clock::time_point> starts;
        Clock::time_point started;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!board.listed() && Clock::now() < deadline) {
            turns.push_back(board.timedTurn(started));
            starts.push_back(started);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const Clock::time_point answer{Clock::duration(board.outside.lastAnswer.load())};
        lateTurns += double(std::count_if(starts.begin(), starts.end(), [&](Clock::time_point t) { return t > answer; }));
        lateMs += std::chrono::duration<double, std::milli>(Clock::now() - answer).count();
    }
    report(state, turns);
    state.counters["turns_after_answer"] = lateTurns / double(state.iterations());
    state.counters["rows_after_answer_ms"] = lateMs / double(state.iterations());
}

void fetchingReplay(benchmark::State& state) {
    Board board;
    board.outside.replayDelayMs = 2000;
    std::vector<double> turns;
    double longestWaiting = 0;   // of the turns begun before the play's answer left the server
    double lateTurns = 0;
    double lateMs = 0;
    for (auto _ : state) {
        board.driver.tap("watchRow1");   // the first friend's row: its play is asked for
        std::vector<Clock::time_point> starts;
        Clock::time_point started;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!board.driver.awaitScreen("WatchView", "", 0) && Clock::now() < deadline) {
            turns.push_back(board.timedTurn(started));
            starts.push_back(started);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const Clock::time_point answer{Clock::duration(board.outside.lastReplay.load())};
        lateTurns += double(std::count_if(starts.begin(), starts.end(), [&](Clock::time_point t) { return t > answer; }));
        lateMs += std::chrono::duration<double, std::milli>(Clock::now() - answer).count();
        for (std::size_t i = 0; i < starts.size(); ++i)
            if (starts[i] <= answer) longestWaiting = std::max(longestWaiting, turns[turns.size() - starts.size() + i]);
        state.PauseTiming();
        board.driver.back();   // pauses the play
        board.driver.back();   // and leaves for the board
        board.until([&] { return board.driver.awaitScreen("HighScoreView", "", 0) && board.listed(); });
        state.ResumeTiming();
    }
    report(state, turns);
    state.counters["turns_after_answer"] = lateTurns / double(state.iterations());
    state.counters["watch_after_answer_ms"] = lateMs / double(state.iterations());
    state.counters["max_waiting_turn_ms"] = longestWaiting;
}

void mergingRecords(benchmark::State& state) {
    Board board;
    board.outside.delayMs = 2000;
    board.outside.replayDelayMs = 2000;
    auto& services = board.game.services();
    const auto recordWritten = [&] { return services.store.open().readReal("level_1_1") == 25.0; };
    std::vector<double> turns;
    double startMs = 0, lateMs = 0;
    for (auto _ : state) {
        const auto called = Clock::now();
        board.driver.main()->online().followRecords();
        startMs = std::max(startMs, std::chrono::duration<double, std::milli>(Clock::now() - called).count());
        Clock::time_point started;
        Clock::time_point written{};
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while ((written == Clock::time_point{} || board.driver.main()->recordSync().busy()) && Clock::now() < deadline) {
            turns.push_back(board.timedTurn(started));
            if (written == Clock::time_point{} && recordWritten()) written = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const Clock::time_point answer{Clock::duration(board.outside.lastRecords.load())};
        lateMs += std::chrono::duration<double, std::milli>(written - answer).count();
        state.PauseTiming();
        auto store = services.store.open();   // the next round finds no record again
        store.clear("level_1_1");
        store.clear("replay_1_1");
        store.flush();
        state.ResumeTiming();
    }
    report(state, turns);
    state.counters["start_ms"] = startMs;
    state.counters["records_after_answer_ms"] = lateMs / double(state.iterations());
}

} // namespace

BENCHMARK(idleBoard)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(waitingBoard)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fetchingReplay)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mergingRecords)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
