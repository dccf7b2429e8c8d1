// score-seed DB COUNT: stores COUNT scores for nut type 1, level 1, uids 1 to COUNT, through the
// store itself (so the schema is the service's), from several threads so commits are shared.
#include "server/store/ScoreStore.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: score-seed DB COUNT\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    constexpr int threads = 32;
    try {
        auto store = server::openScoreStore(argv[1], {});
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                for (int uid = 1 + t; uid <= count; uid += threads)
                    store->submit({std::to_string(uid), 1, 1, 1000 + (uid * 7919) % 500000});
            });
        for (auto& worker : workers) worker.join();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "score-seed: %s\n", error.what());
        return 1;
    }
    return 0;
}
