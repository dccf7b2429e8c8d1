// index-growth [COUNT]: stores COUNT distinct scores (3,000,000 by default) into a SQLite store
// in a temporary folder while two threads keep querying 50 uids, and prints the longest a query
// took, the resident size before and after, and the bytes per score. A query during which the
// system took its core away (an involuntary context switch) is counted apart: on a busy machine
// that is the scheduler, not the store.
#include "../support/ProcessStatus.h"
#include "SubmitInChunks.h"
#include "server/store/SqliteScoreStore.h"
#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

long preemptions() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

struct Worst {
    double any = 0;           // ms
    double unpreempted = 0;   // ms, of the queries that kept their core
};

using benchsupport::statusKb;

} // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 3'000'000;
    const testsupport::TempDir dir;
    long before = 0, after = 0, peak = 0;
    Worst growing, idle;
    try {
        server::SqliteScoreStore store(dir.file("scores.sqlite"));
        before = statusKb("VmRSS:");
        std::atomic<bool> done{false};
        std::atomic<long> stored{0};
        std::vector<std::future<Worst>> readers;
        const auto query = [&](int r) {
            Worst worst;
            std::vector<std::string> uids(50);
            for (unsigned n = static_cast<unsigned>(r); !done; ++n) {
                const long known = std::max(1L, stored.load());
                for (std::size_t i = 0; i < uids.size(); ++i)
                    uids[i] = std::to_string(1'000'000'000L + (n * 7919L + static_cast<long>(i) * 104729L) % known);
                const long switches = preemptions();
                const auto start = std::chrono::steady_clock::now();
                store.best(1, 1, uids);
                const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                worst.any = std::max(worst.any, took);
                if (preemptions() == switches) worst.unpreempted = std::max(worst.unpreempted, took);
            }
            return worst;
        };
        for (int r = 0; r < 2; ++r) readers.push_back(std::async(std::launch::async, query, r));
        benchserver::submitInChunks(
            store, count,
            [](long uid) { return server::SubmittedScore{std::to_string(1'000'000'000L + uid), 1, 1, 1000 + uid % 500000}; },
            [&](long inStore) { stored = inStore; });
        done = true;
        const auto collect = [&](Worst& into) {
            for (auto& reader : readers) {
                const Worst seen = reader.get();
                into.any = std::max(into.any, seen.any);
                into.unpreempted = std::max(into.unpreempted, seen.unpreempted);
            }
        };
        collect(growing);
        // The longest wait of a query on the full index while nothing is written, for
        // comparison: on a busy machine a thread may simply not get a core for a while.
        readers.clear();
        done = false;
        for (int r = 0; r < 2; ++r) readers.push_back(std::async(std::launch::async, query, r));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        done = true;
        collect(idle);
        after = statusKb("VmRSS:");
        peak = statusKb("VmHWM:");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "index-growth: %s\n", error.what());
        return 1;
    }
    std::printf("scores %ld: resident %.1f MB before, %.1f MB after (%.0f bytes a score), peak %.1f MB"
                " (%.0f bytes a score); longest query while growing %.2f ms (%.2f ms of those that kept their core),"
                " with no writes %.2f ms (%.2f ms)\n",
                count, before / 1024.0, after / 1024.0, (after - before) * 1024.0 / static_cast<double>(count),
                peak / 1024.0, (peak - before) * 1024.0 / static_cast<double>(count), growing.any, growing.unpreempted, idle.any, idle.unpreempted);
    return 0;
}
