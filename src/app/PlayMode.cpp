/*
 * Runs a single play without the screens, or prints a built level as JSON. PlayMode is both the
 * runtime's delegate and the game's host, and its result string drives it: any non-empty value
 * stops the updates and makes wantsQuit() true. Once the loop returns, runPlay() calls finish(),
 * while the game still exists, to save the replay and print the outcome. Both paths make a Main to
 * supply the sounds.
 */
#include "app/PlayMode.h"

#include "app/Main.h"
#include "play/Game.h"
#include "play/GameHost.h"
#include "play/LevelDump.h"
#include "play/PlayState.h"
#include "play/ReplayRun.h"
#include "views/PlayGuide.h"

#include <iostream>
#include <memory>

namespace app {
namespace {

// A play on the whole stage of this run, its random choices fixed by --seed when given.
play::GameSetup gameSetup(platform::Services& services, play::Sounds& sounds, play::GameHost* host, int level,
                          int nutType) {
    // Designated initialisers must keep the order of GameSetup's fields. A nut type number that
    // the conversion rejects becomes Normal.
    return {.clock = services.clock,
            .graphics = services.graphics,
            .sounds = sounds,
            .host = host,
            .dpi = services.display.dpi,
            .stageWidth = services.display.stageWidth,
            .stageHeight = services.display.stageHeight,
            .level = level,
            .nutType = play::nutTypeFromNumber(nutType).value_or(play::NutType::Normal),
            .seed = services.seed,
            .smoothMotion = services.smoothMotion};
}

class PlayMode final : public platform::AppDelegate, public play::GameHost {
public:
    PlayMode(platform::Services& services, const PlayOptions& options) : options(options), application(services), sounds(application) {
        application.start();
        application.playMusic(true);
        game = std::make_unique<play::Game>(gameSetup(services, sounds, this, options.level, options.nutType));
        scene::Engine& engine = game->engine();
        engine.debugPhysics = options.debugPhysics;
        if (options.replay) play::feedReplay(engine, *options.replay);
    }

    void onPointer(const platform::PointerEvent& event) override {
        // During a replay live input is dropped, so it cannot mix with the recorded events.
        if (!options.replay) game->onPointer(event);
    }
    void onBackKey() override { result = "quit"; }
    void onKey(const std::string& key) override {
        if (key == "F3" || key == "D") game->engine().debugPhysics = !game->engine().debugPhysics;
    }
    void update() override {
        if (result.empty()) game->update();
        // Tested again because update() may have ended the play through the host callbacks; a win
        // on the last allowed update stays a win.
        if (result.empty() && options.frames && game->updateNumber() >= *options.frames) {
            stats.takeStats(*game);
            result = "running";
        }
    }
    void draw(platform::Graphics& graphics) override {
        game->draw(graphics);
        guide.draw(graphics, *game);
    }
    bool wantsQuit() const override { return !result.empty(); }

    // GameHost: the play ends here; the game is stopped but kept, so its last frame can be shown.
    void levelComplete(play::Score received) override {
        stats.takeStats(*game);
        stats.score = received;
        result = "won";
        game->engine().stop();
    }
    void gameOver() override {
        stats.takeStats(*game);
        result = "lost";
        game->engine().stop();
    }

    void finish() {
        if (result.empty()) stats.takeStats(*game);
        if (!options.record.empty() && !game->replay().save(options.record))
            std::cerr << "quillaby: cannot write " << options.record << "\n";
        if (options.outcome) {
            // Won and lost pass through; any other state, an empty result included, is printed as
            // running.
            stats.result = result == "won" || result == "lost" ? result : "running";
            stats.level = options.level;
            stats.nutType = options.nutType;
            std::cout << stats.line() << std::endl;
        }
    }

private:
    // Kept by reference, so the caller's PlayOptions must outlive this object.
    const PlayOptions& options;
    // The order of these members matters: sounds is built on application and game on sounds, and
    // destruction runs in reverse, so the game goes first.
    Main application;
    views::HostSounds sounds;
    std::unique_ptr<play::Game> game;
    views::PlayGuide guide;
    std::string result;                       // "" while the play runs
    play::PlayOutcome stats;
};

// A level dump has no play to end, so both callbacks do nothing.
class DumpHost final : public play::GameHost {
public:
    void levelComplete(play::Score) override {}
    void gameOver() override {}
};

} // namespace

int runPlay(platform::Runtime& runtime, const PlayOptions& options) {
    PlayMode play(runtime.services(), options);
    runtime.run(play, {std::nullopt, options.screenshot, {}});
    play.finish();
    return 0;
}

int runLevelDump(platform::Runtime& runtime, int level, int nutType) {
    platform::Services& services = runtime.services();
    Main application(services);
    views::HostSounds sounds(application);
    DumpHost host;
    play::Game game(gameSetup(services, sounds, &host, level, nutType));
    // The state has to be made before play() is dereferenced below. No update is run, so the dump
    // shows the level as built.
    game.engine().createState();
    std::cout << play::dumpLevel(*game.play(), level).dump() << std::endl;
    return 0;
}

} // namespace app
