// The campaign film on the software renderer at 960x640 with the 240 dpi pictures:
//  - one turn's update-and-draw on the video screen while the film plays, against the campaign
//    screen without it, side by side in one run. Turns are paced as the game's loop paces them
//    (60 a second), so about every other turn uploads a new frame; only update and draw are timed;
//  - how late frames were shown: from libmpv making a frame due to the turn that uploaded it;
//  - resident memory on the campaign screen before the video screen, while the film plays, and
//    back on the campaign screen after it.
// Run: build/release/bench/bench_video (headless; sound goes nowhere). On two cores:
// taskset -c 0,1 build/release/bench/bench_video
#include "../support/ProcessStatus.h"
#include "app/Main.h"
#include "support/HeadlessGame.h"
#include "views/VideoView.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

testsupport::HeadlessOptions benchOptions() {
    testsupport::HeadlessOptions options;
    options.dpi = 240;
    options.stage = {960, 640};
    return options;
}

struct Game : testsupport::HeadlessGame {
    Game() : HeadlessGame(benchOptions()) {
        toMenu();
        driver().wait(300);
        driver().tap("campaignButton");
        driver().wait(300);
    }
    void toVideo() {
        driver().tap("videoButton");
        driver().wait(500);
    }
    // One turn's update and draw, at the loop's own pace; returns the seconds it took.
    double turn(Clock::time_point& next) {
        std::this_thread::sleep_until(next);
        next += std::chrono::microseconds(1000000 / 60);
        const auto start = Clock::now();
        application().update();
        auto& graphics = services().graphics;
        application().draw(graphics);
        graphics.present();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

void campaignScreen(benchmark::State& state) {
    Game game;
    auto next = Clock::now();
    for (auto _ : state) state.SetIterationTime(game.turn(next));
    state.SetLabel(game.driver().viewName());
}

void filmPlaying(benchmark::State& state) {
    Game game;
    game.toVideo();
    auto next = Clock::now();
    for (auto _ : state) state.SetIterationTime(game.turn(next));
    auto& view = dynamic_cast<views::VideoView&>(*game.driver().screen());
    if (const auto* display = view.display()) {
        const auto& late = display->frameLateness();
        state.counters["frames_shown"] = double(display->framesShown());
        state.counters["film_seconds"] = view.stream()->positionSeconds();
        state.counters["worst_wait_ms"] = double(late.worstMicros) / 1000.0;
        state.counters["frames_later_than_one_update"] = double(late.lateFrames);
    }
    state.SetLabel(game.driver().viewName() + " " + game.driver().video());
}

// 900 turns each: 15 s of the loop, the film playing from its 1st to its 16th second.
BENCHMARK(campaignScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(900)->Repetitions(3);
BENCHMARK(filmPlaying)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(900)->Repetitions(3);

using benchsupport::residentKb;

void memoryAroundTheFilm(benchmark::State& state) {
    for (auto _ : state) {
        Game game;
        game.driver().wait(500);
        const long before = residentKb();
        game.toVideo();
        game.driver().wait(5000);
        const long playing = residentKb();
        game.driver().back();
        game.driver().wait(1000);
        const long after = residentKb();
        state.counters["rss_before_MB"] = double(before) / 1024.0;
        state.counters["rss_playing_MB"] = double(playing) / 1024.0;
        state.counters["rss_after_MB"] = double(after) / 1024.0;
        state.counters["after_minus_before_MB"] = double(after - before) / 1024.0;
        state.SetLabel(game.driver().viewName());
    }
}
BENCHMARK(memoryAroundTheFilm)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
