// What a verified score costs the service: one verification of the level 3 replay (read, checked,
// played through the game's play code headless), reading it alone, and verifications side by side
// on several threads. CPU time per verification; verifications per second per core are its
// inverse.
#include "play/PlayVersion.h"
#include "play/Replay.h"
#include "server/PlayRunner.h"
#include "server/Verifier.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

namespace {

struct LevelThree {
    server::ReplayClaim claim;
    std::int64_t updates = 0;
};

// tests/replays/level3-nut1 as the game sends it: this build's play version and the end line.
LevelThree levelThree() {
    std::string error;
    auto replay = play::Replay::load(QUILLABY_REPLAY_DIR "/level3-nut1.replay", error);
    if (!replay) throw std::runtime_error(error);
    replay->playVersion = play::playVersion();
    replay->end = 1219;   // level3-nut1.outcome: frames 1219, score 38.67
    return {{3, 1, 3867, replay->toText()}, *replay->end};
}

server::PlayRunner& runner() {
    static const auto made = server::makeGamePlayRunner();
    return *made;
}

void verifyLevelThree(benchmark::State& state) {
    static const LevelThree play = levelThree();
    for (auto _ : state) {
        const std::string reason = server::checkReplay(runner(), play.claim);
        if (!reason.empty()) {
            state.SkipWithError(reason.c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["updates"] = static_cast<double>(play.updates);
    state.SetLabel("verifications/s; a 38.67 s play of 1219 updates");
}

void readLevelThree(benchmark::State& state) {
    static const LevelThree play = levelThree();
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(play::Replay::parse(*play.claim.replay, error));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(play.claim.replay->size()));
}

} // namespace

BENCHMARK(verifyLevelThree)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(verifyLevelThree)->Unit(benchmark::kMillisecond)->Threads(4)->UseRealTime()->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(readLevelThree)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
