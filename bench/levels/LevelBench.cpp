// The levels' cost, headless:
//  - one update of each full level (the play state's whole update: world step, camera, timer, and
//    every member: nut, pieces, sixty-odd holes) side by side with a bare Box2D world holding a
//    copy of the same bodies, fixtures and joints, stepped alone; both run the same 300 updates
//    from the level's start, so they see the same falls and settlings;
//  - building a level: the play state's creation and its first update;
//  - playing the level 3 replay of the test suite from start to win, with and without drawing
//    every update into the software renderer at 160 dpi (as `quillaby --headless --replay` does).
// Run: build/release/bench/bench_levels (it sets SDL's dummy drivers itself).
#include "../support/BareWorld.h"
#include "platform/Runtime.h"
#include "platform/Services.h"
#include "play/Game.h"
#include "play/PlayState.h"
#include "play/Replay.h"
#include "play/SilentSounds.h"
#include "support/Headless.h"

#include <benchmark/benchmark.h>
#include <box2d/b2_world.h>

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int updatesPerRun = 300;

class Host final : public play::GameHost {
public:
    void levelComplete(play::Score) override { done = true; }
    void gameOver() override { done = true; }
    bool done = false;
};

// A play on the headless runtime's services, its random choices from the runtime's seed.
play::GameSetup gameSetup(platform::Services& services, play::Sounds& sounds, play::GameHost* host, int stageWidth,
                          int stageHeight, int level, int nutType) {
    return {.clock = services.clock,
            .graphics = services.graphics,
            .sounds = sounds,
            .host = host,
            .dpi = services.display.dpi,
            .stageWidth = stageWidth,
            .stageHeight = stageHeight,
            .level = level,
            .nutType = play::NutType(nutType),
            .seed = services.seed};
}

// One headless runtime (160 dpi, 960 x 640) a seed, kept for the whole run.
testsupport::HeadlessRuntime& headless(std::uint32_t seed) {
    static std::map<std::uint32_t, std::unique_ptr<testsupport::HeadlessRuntime>> runs;
    auto& run = runs[seed];
    if (!run) {
        testsupport::HeadlessOptions options;
        options.seed = seed;
        run = std::make_unique<testsupport::HeadlessRuntime>(std::move(options));
    }
    return *run;
}

struct BuiltLevel {
    play::SilentSounds sounds;
    Host host;
    play::Game game;
    BuiltLevel(platform::Runtime& runtime, int level)
        : game(gameSetup(runtime.services(), sounds, &host, 960, 640, level, 1)) {
        game.engine().createState();
    }
};

// Both sides step the same 300 updates from the level's start, in turns of 30 so that both meet
// the machine in the same mood; the iteration's time is the level's, and the counters give both.
void levelUpdateVersusBareWorld(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int level = int(state.range(0));
    platform::Runtime& runtime = headless(7).runtime();
    double levelSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        auto built = std::make_unique<BuiltLevel>(runtime, level);
        std::unique_ptr<b2World> world = benchsupport::copyWorld(*built->game.play()->physicsWorld());
        double levelTime = 0;
        for (int done = 0; done < updatesPerRun; done += 30) {
            auto t0 = Clock::now();
            for (int i = 0; i < 30; ++i) built->game.engine().runUpdate();
            auto t1 = Clock::now();
            for (int i = 0; i < 30; ++i) {
                world->Step(1.0f / 30, 8, 8);
                world->ClearForces();
            }
            auto t2 = Clock::now();
            levelTime += std::chrono::duration<double>(t1 - t0).count();
            bareSeconds += std::chrono::duration<double>(t2 - t1).count();
        }
        levelSeconds += levelTime;
        state.SetIterationTime(levelTime);
    }
    const double updates = double(state.iterations()) * updatesPerRun;
    state.counters["level_us"] = levelSeconds / updates * 1e6;
    state.counters["bare_us"] = bareSeconds / updates * 1e6;
    state.counters["level/bare"] = levelSeconds / bareSeconds;
    state.SetLabel("level " + std::to_string(level) + ": time per 300 updates");
}

void buildLevel(benchmark::State& state) {
    const int level = int(state.range(0));
    platform::Runtime& runtime = headless(7).runtime();
    for (auto _ : state) {
        state.PauseTiming();
        play::SilentSounds sounds;
        Host host;
        auto game = std::make_unique<play::Game>(gameSetup(runtime.services(), sounds, &host, 960, 640, level, 1));
        state.ResumeTiming();
        game->engine().createState();
        game->engine().runUpdate();
        state.PauseTiming();
        game.reset();
        state.ResumeTiming();
    }
    state.SetLabel("level " + std::to_string(level));
}

void replayLevelThree(benchmark::State& state) {
    const bool drawing = state.range(0) != 0;
    std::string error;
    std::optional<play::Replay> replay = play::Replay::load(QUILLABY_REPLAY_DIR "/level3-nut1.replay", error);
    if (!replay) {
        state.SkipWithError(error.c_str());
        return;
    }
    platform::Runtime& runtime = headless(replay->seed).runtime();
    std::int64_t updates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        play::SilentSounds sounds;
        Host host;
        auto game = std::make_unique<play::Game>(gameSetup(runtime.services(), sounds, &host, replay->stageWidth,
                                                               replay->stageHeight, replay->level, replay->nutType));
        std::size_t next = 0;
        game->engine().beforeUpdate = [&](std::int64_t update) {
            while (next < replay->events.size() && replay->events[next].update <= update) {
                game->engine().onPointer(replay->events[next++].pointer);
            }
        };
        state.ResumeTiming();
        game->engine().createState();
        while (!host.done && game->updateNumber() < 5000) {
            game->engine().runUpdate();
            if (game->play()->takeOutcome()) host.done = true;
            if (drawing) {
                game->draw(runtime.services().graphics);
                runtime.services().graphics.present();
            }
        }
        updates += game->updateNumber();
        state.PauseTiming();
        game.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(updates);
    state.SetLabel(drawing ? "updates/s, drawing each update" : "updates/s, no drawing");
}

} // namespace

BENCHMARK(levelUpdateVersusBareWorld)->DenseRange(1, 3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(buildLevel)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(replayLevelThree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
