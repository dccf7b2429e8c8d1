// Screens in the software renderer at 1280x720 with the 320 dpi pictures:
//  - a frame of the busiest screens (the level select; the results panel, which the game screen
//    shows where the play was) against a frame of the play itself, side by side in one run;
//  - resident memory after visiting every screen twice, and again after a third visit.
// Run: build/release/bench/bench_screens (headless; it sets SDL's dummy drivers itself).
#include "../support/ProcessStatus.h"
#include "app/Main.h"
#include "support/HeadlessGame.h"
#include "views/GameView.h"
#include "views/LevelSelectView.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace {

testsupport::HeadlessOptions benchOptions() {
    testsupport::HeadlessOptions options;
    options.dpi = 320;
    options.stage = {1280, 720};
    options.seed = 7;
    return options;
}

// One game from the launch picture to the menu, with the records of a player half-way through.
struct Game : testsupport::HeadlessGame {
    Game() : HeadlessGame(benchOptions()) {
        auto store = services().store.open();
        for (const char* key : {"level_1_1", "level_1_2", "level_1_3", "level_2_1"}) store.write(key, 31.2);
        store.flush();
        toMenu();
        driver().wait(300);
    }
    void frame() {
        auto& graphics = services().graphics;
        application().draw(graphics);
        graphics.present();
    }
    void toGame() {
        driver().tap("playButton");
        driver().wait(300);
        driver().tap("playButton");
        driver().wait(views::GameView::loadingMs + 500);
    }
};

void levelSelectFrame(benchmark::State& state) {
    Game game;
    game.driver().tap("playButton");
    game.driver().wait(300);
    for (auto _ : state) game.frame();
    state.SetLabel(game.driver().viewName());
}

void playFrame(benchmark::State& state) {
    Game game;
    game.toGame();
    for (auto _ : state) game.frame();
    state.SetLabel(game.driver().viewName() + " " + game.driver().state());
}

void resultsFrame(benchmark::State& state) {
    Game game;
    game.toGame();
    auto& view = dynamic_cast<views::GameView&>(*game.driver().screen());
    view.levelComplete(play::Score::fromHundredths(2975));
    game.driver().tap("buttonShareScore");
    for (auto _ : state) game.frame();
    state.SetLabel(game.driver().viewName() + " " + game.driver().state());
}

BENCHMARK(playFrame)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(levelSelectFrame)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(resultsFrame)->Unit(benchmark::kMillisecond)->MinTime(2);

using benchsupport::residentKb;

// Every screen once: menu, options, score board, level select, the game screen in each state.
// The records are put back first, so every visit plays the same level.
void visitEveryScreen(Game& game) {
    auto& d = game.driver();
    d.store("level_2_2", {});
    d.tap("optionsButton");
    d.wait(300);
    d.tap("backButton");
    d.wait(300);
    d.tap("highScoresButton");
    d.wait(300);
    for (const char* nut : {"touchyNutColour", "bombNutColour", "normalNutColour"}) d.tap(nut);
    d.tap("arrowRight");
    d.tap("backButton");
    d.wait(300);
    game.toGame();
    d.tap("pauseButton");
    d.tap("pauseRestartButton");
    d.wait(500);
    dynamic_cast<views::GameView&>(*d.screen()).levelComplete(play::Score::fromHundredths(4000));
    d.wait(100);
    d.tap("continueButton");
    d.wait(300);
    d.tap("backButton");
    d.wait(300);
    for (int i = 0; i < 3; ++i) game.frame();
}

void memoryOverVisits(benchmark::State& state) {
    for (auto _ : state) {
        Game game;
        visitEveryScreen(game);
        visitEveryScreen(game);
        const long afterTwo = residentKb();
        visitEveryScreen(game);
        const long afterThree = residentKb();
        state.counters["rss_after_two_visits_MB"] = double(afterTwo) / 1024.0;
        state.counters["growth_on_third_visit_MB"] = double(afterThree - afterTwo) / 1024.0;

        state.SetLabel(game.driver().viewName());
    }
}
BENCHMARK(memoryOverVisits)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
