// place-queries [COUNT]: stores COUNT distinct scores (3,000,000 by default, all of one nut type
// and level, so that one place structure holds them all; 500,000 distinct values, so ties are
// many) into a SQLite store in a temporary folder, then times a player's place side by side with
// a query of the same one uid and one of 50 uids, taking turns, first with nothing written and
// then while a writer keeps storing better scores. Prints the place structure's bytes a score,
// and p50, p99 and the longest of each kind with the place's ratio to the one-uid query.
#include "SubmitInChunks.h"
#include "server/store/SqliteScoreStore.h"
#include "support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Figures {
    std::vector<double> place, one, fifty;   // µs
};

double percentile(std::vector<double>& times, double share) {
    std::sort(times.begin(), times.end());
    return times[std::min(times.size() - 1, static_cast<std::size_t>(share * static_cast<double>(times.size())))];
}

std::string uidOf(long n) { return std::to_string(1'000'000'000L + n); }

Figures measure(server::SqliteScoreStore& store, long count, int rounds) {
    Figures figures;
    std::mt19937_64 random(11);
    std::vector<std::string> fifty(50);
    using Clock = std::chrono::steady_clock;
    const auto micros = [](Clock::duration took) { return std::chrono::duration<double, std::micro>(took).count(); };
    for (int i = 0; i < rounds; ++i) {
        const std::string uid = uidOf(static_cast<long>(random() % static_cast<unsigned long>(count)));
        for (auto& other : fifty) other = uidOf(static_cast<long>(random() % static_cast<unsigned long>(count)));
        auto start = Clock::now();
        const auto place = store.place(uid, 1, 1);
        figures.place.push_back(micros(Clock::now() - start));
        start = Clock::now();
        const auto one = store.best(1, 1, {uid});
        figures.one.push_back(micros(Clock::now() - start));
        start = Clock::now();
        const auto many = store.best(1, 1, fifty);
        figures.fifty.push_back(micros(Clock::now() - start));
        if (!place || one.empty() || many.size() != fifty.size()) std::fprintf(stderr, "place-queries: a score is missing\n");
    }
    return figures;
}

void report(const char* when, Figures& figures) {
    struct Of {
        double p50, p99, most;
    };
    const auto of = [](std::vector<double>& times) {
        const double p50 = percentile(times, 0.5), p99 = percentile(times, 0.99);   // sorts them
        return Of{p50, p99, times.back()};
    };
    const Of place = of(figures.place), one = of(figures.one), fifty = of(figures.fifty);
    std::printf("%s: place p50 %.2f µs p99 %.2f µs max %.1f µs | one uid p50 %.2f p99 %.2f max %.1f | 50 uids p50 %.2f "
                "p99 %.2f max %.1f | place/one uid at p99 %.2f\n",
                when, place.p50, place.p99, place.most, one.p50, one.p99, one.most, fifty.p50, fifty.p99, fifty.most,
                place.p99 / one.p99);
}

} // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 3'000'000;
    if (count < 1) return 2;
    const testsupport::TempDir dir;
    try {
        server::SqliteScoreStore store(dir.file("scores.sqlite"));
        benchserver::submitInChunks(
            store, count, [](long n) { return server::SubmittedScore{uidOf(n), 1, 1, 100'000 + n % 500'000}; },
            [](long) {});
        std::printf("scores %ld: place structure %.2f bytes a score\n", count,
                    static_cast<double>(store.placeBytes()) / static_cast<double>(count));
        constexpr int rounds = 200'000;
        auto quiet = measure(store, count, rounds);
        report("no writes", quiet);

        // Better scores of random players, as fast as the writer commits them.
        std::atomic<bool> done{false};
        std::atomic<long> written{0};
        std::thread writer([&] {
            std::mt19937_64 random(5);
            while (!done) {
                auto left = std::make_shared<std::atomic<int>>(1000);
                std::promise<void> all;
                auto finished = all.get_future();
                for (int i = 0; i < 1000; ++i)
                    store.submitThen({uidOf(static_cast<long>(random() % static_cast<unsigned long>(count))), 1, 1,
                                      static_cast<std::int64_t>(random() % 100'000)},
                                     [left, &all](server::Outcome) { if (--*left == 0) all.set_value(); });
                finished.wait();
                written += 1000;
            }
        });
        auto writing = measure(store, count, rounds);
        done = true;
        writer.join();
        report("while better scores are stored", writing);
        std::printf("(%ld submissions stored meanwhile)\n", written.load());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "place-queries: %s\n", error.what());
        return 1;
    }
    return 0;
}
