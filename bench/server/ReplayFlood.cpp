// A flood of slow replays against honest players: the service (SQLite, --verify required, the
// game's own play code) in this process on a loopback port. An honest player posts the level 1
// replay every 50 ms from an address of its own, and a query client asks for 50 uids every 10 ms,
// first with no flood and then while FLOOD connections, spread over UIDS accounts and ADDRESSES
// loopback addresses, keep posting a replay that presses until the longest Normal play (18090
// updates) and claims 600 s. Prints, side by side, the honest 200s and the queries' p99 in both runs.
// Usage: replay-flood [SECONDS=10] [FLOOD=16] [VERIFY_THREADS=2] [UIDS=1] [ADDRESSES=1]
#include "support/HeaviestReplay.h"
#include "support/SubmissionForm.h"
#include "play/PlayVersion.h"
#include "play/Replay.h"
#include "server/http/HttpFront.h"
#include "server/verify/PlayRunner.h"
#include "server/service/ScoreService.h"
#include "server/store/SqliteScoreStore.h"
#include "server/verify/Verifier.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using servertest::formType;
using servertest::getPath;
using servertest::subPath;

// The honest player and the flood build their bodies here alike, so the two differ only in uid,
// claimed score and replay.
std::string form(const std::string& uid, const char* val, const std::string& replay) {
    return servertest::SubmissionForm{uid, val, 1, 1, {}, replay}.body();
}

struct Honest {
    std::string replay;
    std::string score;   // as the outcome file gives it
};

// The level 1 play of tests/replays with this build's version, ending where its outcome came.
Honest honestPlay() {
    std::string error;
    auto replay = play::Replay::load(QUILLABY_REPLAY_DIR "/level1-nut1.replay", error);
    if (!replay) throw std::runtime_error(error);
    std::ifstream in(QUILLABY_REPLAY_DIR "/level1-nut1.outcome");
    std::stringstream text;
    text << in.rdbuf();
    const auto outcome = nlohmann::json::parse(text.str());
    // Version and end must be set before toText() below, which writes the replay out as it then
    // stands.
    replay->playVersion = play::playVersion();
    replay->end = outcome["frames"].get<std::int64_t>();
    return {replay->toText(), outcome["score"].dump()};
}

// Binding to a source address lets one process look like several players to the service. The read
// timeout is long because a submission may wait for its replay to be played.
httplib::Client clientFrom(int port, const char* source) {
    httplib::Client client("127.0.0.1", port);
    client.set_interface(source);
    client.set_read_timeout(30);
    return client;
}

struct Figures {
    // honestOk counts only status 200. floodAnswers counts every answer the flood got, so
    // floodBusy and floodPlayed together can be less than it.
    int honestSent = 0, honestOk = 0;
    double queryP99Ms = 0;
    long floodAnswers = 0, floodBusy = 0, floodPlayed = 0;
};

struct Flood {
    // No connections means no flood. uids and addresses are divisors in run(), so they must stay
    // at least 1.
    int connections = 0, uids = 1, addresses = 1;
};

// One run: the flood and query threads work in the background while the calling thread plays the
// honest player, whose schedule sets the run's length. The flood threads share atomic counters;
// queryMs belongs to the query thread alone until it is joined.
Figures run(int port, int seconds, Flood shape, const Honest& honest, const std::string& slow) {
    std::atomic<bool> stop{false};
    std::atomic<long> floodAnswers{0}, floodBusy{0}, floodPlayed{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < shape.connections; ++i)
        flood.emplace_back([&, i] {
            const std::string source = "127.0.1." + std::to_string(1 + i % shape.addresses);
            auto client = clientFrom(port, source.c_str());
            const std::string body = form(std::to_string(666000 + i % shape.uids), "600", slow);
            while (!stop) {
                // Each connection posts again as soon as its answer is back, so the service's own
                // speed sets the flood's rate. A post without an answer isn't counted and the loop
                // simply tries again.
                if (const auto answer = client.Post(subPath, body, formType)) {
                    ++floodAnswers;
                    if (answer->status == 503) ++floodBusy;
                    else if (answer->status == 422) ++floodPlayed;
                }
            }
        });
    Figures figures;
    std::vector<double> queryMs;
    std::thread queries([&] {
        auto client = clientFrom(port, "127.0.0.3");
        // data%5B%5D is data[] in URL encoding: four leading values, then the uids 100000 to
        // 100049. Nobody in this program posts a score for those uids.
        std::string body = "data%5B%5D=1&data%5B%5D=1&data%5B%5D=1&data%5B%5D=4";
        for (int uid = 0; uid < 50; ++uid) body += "&data%5B%5D=" + std::to_string(100000 + uid);
        // The schedule moves on by fixed steps, whatever a query takes. After one of 34 ms the
        // three that fell due meanwhile go out without a sleep, then the pace is 10 ms again.
        // Times run from the actual send.
        for (auto next = Clock::now(); !stop; next += std::chrono::milliseconds(10)) {
            std::this_thread::sleep_until(next);
            const auto sent = Clock::now();
            if (client.Post(getPath, body, formType))
                queryMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
    });
    {
        auto client = clientFrom(port, "127.0.0.2");
        const std::string body = form("7", honest.score.c_str(), honest.replay);
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        // The loop ends by schedule, not by the clock: 10 seconds make 200 posts even when answers
        // are slow, so honestSent is the same in both runs and the 200s can be compared.
        for (auto next = Clock::now(); next < end; next += std::chrono::milliseconds(50)) {
            std::this_thread::sleep_until(next);
            ++figures.honestSent;
            const auto answer = client.Post(subPath, body, formType);
            // Adds 1 for a 200 and 0 otherwise; a post with no answer counts as a miss.
            figures.honestOk += answer && answer->status == 200;
        }
    }
    // Everything is joined before the figures are read: queryMs has no lock, and the flood threads
    // hold references to this function's locals. A thread sees stop only after its current request
    // ends.
    stop = true;
    queries.join();
    for (auto& thread : flood) thread.join();
    std::sort(queryMs.begin(), queryMs.end());
    // With 1000 times the index is 990, the 991st smallest; with a single one it is 0. If no query
    // was answered, the figure stays 0.
    if (!queryMs.empty()) figures.queryP99Ms = queryMs[std::min(queryMs.size() - 1, queryMs.size() * 99 / 100)];
    figures.floodAnswers = floodAnswers;
    figures.floodBusy = floodBusy;
    figures.floodPlayed = floodPlayed;
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int floodConnections = argc > 2 ? std::atoi(argv[2]) : 16;
    const int verifyThreads = argc > 3 ? std::atoi(argv[3]) : 2;
    // The upper limit of 254 comes from the last part of the flood's address, 1 + i % addresses,
    // which must stay within 1 to 254.
    const Flood shape{floodConnections, std::max(1, argc > 4 ? std::atoi(argv[4]) : 1),
                      std::clamp(argc > 5 ? std::atoi(argv[5]) : 1, 1, 254)};
    // The process id keeps runs started at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("quillaby-replay-flood-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    Figures quiet, flooded;
    {
        // Each object here is used by later ones, so the order of declaration matters: they are
        // destroyed in reverse, the front first and the store last. The block also ends before the
        // folder is removed, so the database is no longer in use by then.
        server::SqliteScoreStore store((dir / "scores.sqlite").string());
        const auto runner = server::makeGamePlayRunner();
        server::Verifier verifier(*runner, {server::VerifyMode::Required, verifyThreads, 64});
        server::ScoreService service(store, nullptr, server::SiteFiles{"page", "icon"}, &verifier);
        // Port 0 lets the system choose a free port, which front.port() gives back.
        server::HttpFront front(service, nullptr, {.listen = "127.0.0.1:0", .threads = 4, .connectionsPerAddress = 1024});
        const Honest honest = honestPlay();
        const std::string slow = servertest::heaviestReplay(server::maxReplayBytes);
        std::printf("slow replay: %zu bytes; flood: %d connections, %d uids, %d addresses; %d verify threads\n",
                    slow.size(), shape.connections, shape.uids, shape.addresses, verifyThreads);
        // The empty Flood has no connections. The quiet run goes first, so that nothing a flood
        // leaves behind can slow it; both share one store and one front.
        quiet = run(front.port(), seconds, {}, honest, slow);
        flooded = run(front.port(), seconds, shape, honest, slow);
        front.drain(std::chrono::seconds(0), [&verifier] { verifier.shedQueued(); });
    }
    std::filesystem::remove_all(dir);
    std::printf("%-12s %14s %14s %16s %12s %12s\n", "run", "honest 200s", "query p99 ms", "flood answers/s", "of them 503",
                "played 422");
    for (const auto& [name, f] : {std::pair{"no flood", quiet}, std::pair{"flood", flooded}})
        std::printf("%-12s %8d/%-5d %14.2f %16.0f %12.0f %12.0f\n", name, f.honestOk, f.honestSent, f.queryP99Ms,
                    double(f.floodAnswers) / seconds, double(f.floodBusy) / seconds, double(f.floodPlayed) / seconds);
    // The lower bounds keep the divisions defined when the quiet run had no 200s or no query
    // times. A query ratio of 2 means that p99 doubled under the flood.
    std::printf("flood/no flood: honest 200s %.3f, query p99 %.2f\n",
                double(flooded.honestOk) / std::max(1, quiet.honestOk),
                flooded.queryP99Ms / std::max(0.001, quiet.queryP99Ms));
    return 0;
}
