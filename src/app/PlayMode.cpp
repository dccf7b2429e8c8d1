#include "app/PlayMode.h"

#include "app/Main.h"
#include "play/Game.h"
#include "play/GameHost.h"
#include "play/LevelDump.h"
#include "play/PlayState.h"

#include <iostream>
#include <memory>

namespace app {
namespace {

class PlayMode final : public platform::AppDelegate, public play::GameHost {
public:
    PlayMode(platform::Services& services, const PlayOptions& options) : options(options), application(services), sounds(application) {
        application.start();
        application.playMusic(true);
        const platform::DisplayFacts& display = services.display;
        game = std::make_unique<play::Game>(services, sounds, this, display.stageWidth, display.stageHeight, options.level,
                                      options.nutType);
        scene::Engine& engine = game->engine();
        engine.debugPhysics = options.debugPhysics;
        if (options.replay) {
            engine.beforeUpdate = [this](std::int64_t update) {
                const auto& events = this->options.replay->events;
                while (nextEvent < events.size() && events[nextEvent].update <= update) {
                    game->engine().onPointer(events[nextEvent++].pointer);
                }
            };
        }
    }

    void onPointer(const platform::PointerEvent& event) override {
        if (!options.replay) game->onPointer(event);
    }
    void onBackKey() override { result = "quit"; }
    void onKey(const std::string& key) override {
        if (key == "F3" || key == "D") game->engine().debugPhysics = !game->engine().debugPhysics;
    }
    void update() override {
        if (result.empty()) game->update();
        if (result.empty() && options.frames && game->updateNumber() >= *options.frames) {
            takeStats();
            result = "running";
        }
    }
    void draw(platform::Graphics& graphics) override { game->draw(graphics); }
    bool wantsQuit() const override { return !result.empty(); }

    // GameHost: the play ends here; the game is stopped but kept, so its last frame can be shown.
    void levelComplete(play::Score received) override {
        takeStats();
        score = received;
        result = "won";
        game->engine().stop();
    }
    void gameOver() override {
        takeStats();
        result = "lost";
        game->engine().stop();
    }

    void finish() {
        if (result.empty()) takeStats();
        if (!options.record.empty() && !game->replay().save(options.record))
            std::cerr << "quillaby: cannot write " << options.record << "\n";
        if (options.outcome) {
            std::cout << "{\"result\":\"" << (result == "won" || result == "lost" ? result : "running")
                      << "\",\"level\":" << options.level << ",\"nut\":" << options.nutType
                      << ",\"score\":" << (score ? score->toText() : "null") << ",\"time\":" << time.toText()
                      << ",\"touches\":" << touches << ",\"frames\":" << frames << "}" << std::endl;
        }
    }

private:
    void takeStats() {
        if (play::PlayState* play = game->play()) {
            time = play->getTimeScore();
            if (play::Nut* nut = play->getNut()) touches = nut->touches;
        }
        frames = game->updateNumber();
    }

    const PlayOptions& options;
    Main application;
    views::HostSounds sounds;
    std::unique_ptr<play::Game> game;
    std::size_t nextEvent = 0;
    std::string result;                       // "" while the play runs
    std::optional<play::Score> score;
    play::Score time;
    int touches = 0;
    std::int64_t frames = 0;
};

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
    play::Game game(services, sounds, &host, services.display.stageWidth, services.display.stageHeight, level, nutType);
    game.engine().createState();
    std::cout << play::dumpLevel(*game.play(), level).dump() << std::endl;
    return 0;
}

} // namespace app
