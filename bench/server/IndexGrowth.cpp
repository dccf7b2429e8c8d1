// index-growth [COUNT]: stores COUNT distinct scores (3,000,000 by default) into a SQLite store
// in a temporary folder while two threads keep querying 50 uids, and prints the longest a query
// waited, the resident size before and after, and the bytes per score.
#include "server/SqliteScoreStore.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field)) return std::atol(line.c_str() + std::string(field).size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 3'000'000;
    const auto dir = std::filesystem::temp_directory_path() / ("index-growth-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    long before = 0, after = 0, peak = 0;
    double worstMs = 0;
    try {
        server::SqliteScoreStore store((dir / "scores.sqlite").string());
        before = statusKb("VmRSS:");
        std::atomic<bool> done{false};
        std::atomic<long> stored{0};
        std::vector<std::future<double>> readers;
        for (int r = 0; r < 2; ++r)
            readers.push_back(std::async(std::launch::async, [&, r] {
                double worst = 0;
                std::vector<std::string> uids(50);
                for (unsigned n = static_cast<unsigned>(r); !done; ++n) {
                    const long known = std::max(1L, stored.load());
                    for (std::size_t i = 0; i < uids.size(); ++i)
                        uids[i] = std::to_string(1'000'000'000L + (n * 7919L + static_cast<long>(i) * 104729L) % known);
                    const auto start = std::chrono::steady_clock::now();
                    store.best(1, 1, uids);
                    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                }
                return worst;
            }));
        constexpr long chunk = 20'000;   // in flight at once, so that commits carry many rows
        for (long first = 0; first < count; first += chunk) {
            std::vector<std::future<void>> answers;
            auto left = std::make_shared<std::atomic<long>>(std::min(chunk, count - first));
            std::promise<void> all;
            auto finished = all.get_future();
            for (long uid = first; uid < std::min(count, first + chunk); ++uid)
                store.submitThen(std::to_string(1'000'000'000L + uid), 1, 1, 1000 + uid % 500000,
                                 [left, &all](std::string) { if (--*left == 0) all.set_value(); });
            finished.wait();
            stored = std::min(count, first + chunk);
        }
        done = true;
        for (auto& reader : readers) worstMs = std::max(worstMs, reader.get());
        after = statusKb("VmRSS:");
        peak = statusKb("VmHWM:");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "index-growth: %s\n", error.what());
        return 1;
    }
    std::filesystem::remove_all(dir);
    std::printf("scores %ld: resident %.1f MB before, %.1f MB after (%.0f bytes a score), peak %.1f MB"
                " (%.0f bytes a score); longest query %.2f ms\n",
                count, before / 1024.0, after / 1024.0, (after - before) * 1024.0 / static_cast<double>(count),
                peak / 1024.0, (peak - before) * 1024.0 / static_cast<double>(count), worstMs);
    return 0;
}
