// What a verified score costs the service: one verification of the level 3 replay (read, checked,
// played through the game's play code headless), reading it alone, and verifications side by side
// on several threads. CPU time per verification; verifications per second per core are its
// inverse.
#include "support/HeaviestReplay.h"
#include "play/PlayVersion.h"
#include "play/Replay.h"
#include "play/Score.h"
#include "server/verify/PlayRunner.h"
#include "server/verify/Verifier.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace {

struct LevelThree {
    server::ReplayClaim claim;
    std::int64_t updates = 0;
};

// tests/replays/level3-nut1 as the game sends it: this build's play version, the end line at the
// update its recorded outcome came in, and that outcome's score.
LevelThree levelThree() {
    std::string error;
    auto replay = play::Replay::load(QUILLABY_REPLAY_DIR "/level3-nut1.replay", error);
    if (!replay) throw std::runtime_error(error);
    std::ifstream in(QUILLABY_REPLAY_DIR "/level3-nut1.outcome");
    std::stringstream text;
    text << in.rdbuf();
    const auto outcome = nlohmann::json::parse(text.str());
    const auto score = play::Score::parse(outcome["score"].dump());
    if (!score) throw std::runtime_error("level3-nut1.outcome has no score");
    replay->playVersion = play::playVersion();
    replay->end = outcome["frames"].get<std::int64_t>();
    return {{3, 1, score->hundredths(), replay->toText()}, *replay->end};
}

server::PlayRunner& runner() {
    static const auto made = server::makeGamePlayRunner();
    return *made;
}

void verifyLevelThree(benchmark::State& state) {
    static const LevelThree play = levelThree();
    for (auto _ : state) {
        const std::string reason = server::checkReplay(runner(), play.claim).reason();
        if (!reason.empty()) {
            state.SkipWithError(reason.c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["updates"] = static_cast<double>(play.updates);
    state.SetLabel("verifications/s; the level 3 play of " + std::to_string(play.updates) + " updates");
}

// The costliest play the service still plays to its end: presses until the longest Normal play,
// as large as a replay may be (the flood's replay), and the same presses in a quarter of the bytes.
void verifyHeaviest(benchmark::State& state) {
    const server::ReplayClaim claim{1, 1, 60000, servertest::heaviestReplay(static_cast<std::size_t>(state.range(0)))};
    for (auto _ : state) benchmark::DoNotOptimize(server::checkReplay(runner(), claim));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("a replay of " + std::to_string(claim.replay->size()) + " bytes to update 18090");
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
BENCHMARK(verifyHeaviest)->Arg(server::maxReplayBytes)->Arg(server::maxReplayBytes / 4)->Unit(benchmark::kMillisecond)
    ->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(readLevelThree)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
