// Replay reads against submissions: the service (SQLite, --verify off) in this process on a
// loopback port, one stored play, and a probe posting one submission every 2 ms from an address of
// its own, first alone and then while wrk asks for the stored play over CONNECTIONS connections.
// Prints the probe's p50 and p99 in both runs side by side, and wrk's replay answers a second.
// Usage: replay-load [SECONDS=5] [CONNECTIONS=1000] [HTTP_THREADS=4] [WRK_THREADS=4]
#include "support/SubmissionForm.h"
#include "server/http/HttpFront.h"
#include "server/store/ReplayPack.h"
#include "server/service/ScoreService.h"
#include "server/store/SqliteScoreStore.h"

#include <httplib.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The percentiles cover only posts answered with 200; sent counts all of them, so a gap between ok
// and sent shows how many the times leave out.
struct Probe {
    double p50Ms = 0, p99Ms = 0;
    int sent = 0, ok = 0;
};

// Each post carries a uid of its own, firstUid plus the number sent so far, so a run never posts
// twice for the same player. main starts the runs at 100,000 and 200,000; at 500 posts a second
// the ranges stay apart for runs of up to 200 seconds.
Probe probe(int port, int seconds, int firstUid) {
    httplib::Client client("127.0.0.1", port);
    client.set_interface("127.0.0.2");
    client.set_read_timeout(30);
    std::vector<double> ms;
    Probe figures;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    // Late posts are caught up without a sleep, so 5 seconds make 2500 posts, however slow the
    // answers are.
    for (auto next = Clock::now(); next < end; next += std::chrono::milliseconds(2)) {
        std::this_thread::sleep_until(next);
        // Built before the clock is read, so that the time covers only the request.
        const std::string body = servertest::SubmissionForm{std::to_string(firstUid + figures.sent), "31.25"}.body();
        ++figures.sent;
        const auto sent = Clock::now();
        const auto answer = client.Post(servertest::subPath, body, servertest::formType);
        if (!answer || answer->status != 200) continue;
        ++figures.ok;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        // With 2500 answers, p50 is at index 1250 and p99 at 2475. Without any, both stay 0.
        figures.p50Ms = ms[ms.size() / 2];
        figures.p99Ms = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int connections = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int httpThreads = argc > 3 ? std::atoi(argv[3]) : 4;
    const int wrkThreads = argc > 4 ? std::atoi(argv[4]) : 4;
    const auto dir = std::filesystem::temp_directory_path() / ("quillaby-replay-load-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    Probe idle, loaded;
    std::string wrkReport;
    {
        server::SqliteScoreStore store((dir / "scores.sqlite").string());
        std::ifstream in(QUILLABY_REPLAY_DIR "/level1-nut1.replay");
        std::stringstream text;
        text << in.rdbuf();
        // submitThen reports through a callback, so the promise lets main wait for the outcome.
        // The play has to be stored before wrk asks for it; an empty reason means that it was.
        std::promise<std::string> seeded;
        store.submitThen({"7", 1, 1, 3040, server::packReplay(text.str())}, [&](server::Outcome outcome) { seeded.set_value(outcome.reason()); });
        if (const auto error = seeded.get_future().get(); !error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        server::ScoreService service(store, nullptr, server::SiteFiles{"page", "icon"});
        // All of wrk's connections come from one loopback address, hence the high figure per
        // address.
        server::HttpFront front(service, nullptr,
                                {.listen = "127.0.0.1:0", .threads = httpThreads, .connectionsPerAddress = 100'000});
        const int port = front.port();
        idle = probe(port, seconds, 100'000);
        // wrk runs a second longer than the probe, which starts half a second after it: with 5
        // seconds, wrk covers 0 to 6 and the probe's schedule 0.5 to 5.5. The quotes keep the
        // shell from reading & in the URL as its own, and 2>&1 puts wrk's errors into the report.
        const std::string command = "wrk -t" + std::to_string(wrkThreads) + " -c" + std::to_string(connections) + " -d" +
                                    std::to_string(seconds + 1) + "s 'http://127.0.0.1:" + std::to_string(port) +
                                    "/lab/brackenfold/quillaby/replay?uid=7&nut=1&lvl=1' 2>&1";
        // Reading the pipe blocks until wrk ends, so it needs a thread of its own while the probe
        // runs on this one.
        auto wrk = std::async(std::launch::async, [&command] {
            std::string report;
            if (FILE* out = popen(command.c_str(), "r")) {
                // A line longer than the buffer arrives in pieces, which the appending joins
                // again.
                char line[512];
                while (std::fgets(line, sizeof line, out)) report += line;
                pclose(out);
            }
            return report;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));   // wrk's connections open
        loaded = probe(port, seconds, 200'000);
        // Waits for wrk to exit, so the front is drained only after its last client is gone.
        wrkReport = wrk.get();
        front.drain(std::chrono::seconds(0));
    }
    std::filesystem::remove_all(dir);
    const auto rate = wrkReport.find("Requests/sec:");
    // The report is printed from the rate to its end, with its own line break, which is why the
    // format has none and the fallback text brings one.
    std::printf("replay load: %d connections, wrk %s", connections,
                rate == std::string::npos ? "gave no rate\n" : wrkReport.substr(rate).c_str());
    std::printf("%-14s %10s %10s %10s\n", "run", "sub p50 ms", "sub p99 ms", "answered");
    for (const auto& [name, f] : {std::pair{"idle", idle}, std::pair{"replay load", loaded}})
        std::printf("%-14s %10.3f %10.3f %5d/%-5d\n", name, f.p50Ms, f.p99Ms, f.ok, f.sent);
    std::printf("replay load / idle: submission p50 %.2f\n", loaded.p50Ms / std::max(0.001, idle.p50Ms));
    return 0;
}
