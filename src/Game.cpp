/*
 * Runs one play: the framework steps a com::PlayState, and update() passes its outcome to the host
 * as a win with a score or as a loss. Host, level, nut type and stage size sit in static members,
 * so a newly made Game overwrites those of the one before. Sounds come either from an adapter the
 * game owns or from an object the caller must keep alive.
 */
#include "Game.h"

#include "Main.h"
#include "com/PlayState.h"
#include "platform/Services.h"

#include <random>

GameHost* Game::PARENT = nullptr;
int Game::LEVEL = 1;
int Game::NUTTYPE = 1;
int Game::screenW = 0;
int Game::screenH = 0;

namespace {

class MainSounds final : public com::Sounds {
public:
    explicit MainSounds(Main& app) : app(app) {}
    void playSound(const std::string& name) override { app.playSound(name); }

private:
    Main& app;
};

} // namespace

Game::Game(Main& app, GameHost* host, int stageWidth, int stageHeight, int level, int nutType)
    : Game(app.services(), std::make_unique<MainSounds>(app), nullptr, host, stageWidth, stageHeight, level, nutType) {}

Game::Game(platform::Services& services, com::Sounds& sounds, GameHost* host, int stageWidth, int stageHeight,
           int level, int nutType)
    : Game(services, nullptr, &sounds, host, stageWidth, stageHeight, level, nutType) {}

// The other two constructors delegate here, each giving just one of owned and borrowed; without a
// borrowed one, sounds refers into ownSounds.
Game::Game(platform::Services& services, std::unique_ptr<com::Sounds> owned, com::Sounds* borrowed, GameHost* host,
           int stageWidth, int stageHeight, int level, int nutType)
    : services(services), ownSounds(std::move(owned)), sounds(borrowed ? *borrowed : *ownSounds), assets(services.graphics, services.display.dpi),
      framework(services.clock, assets, stageWidth, stageHeight, [this](scene::Engine&) {
          // Runs each time the framework makes a state, so a new state gets a new seed unless
          // services.seed fixes it.
          playSeed = nextSeed();
          return std::make_unique<com::PlayState>(this->sounds, playSeed);
      }) {
    PARENT = host;
    screenW = stageWidth;
    screenH = stageHeight;
    LEVEL = level;
    NUTTYPE = nutType;
    framework.camera().zoom = 1;
    framework.mobile = true;
}

Game::~Game() = default;

std::uint32_t Game::nextSeed() {
    if (services.seed) return *services.seed;
    std::random_device device;
    return device();
}

com::PlayState* Game::play() {
    // The cast is unchecked and relies on the factory above making nothing but PlayState; a null
    // state stays null.
    return static_cast<com::PlayState*>(framework.state());
}

void Game::togglePause(bool paused) {
    framework.setPaused(paused);
}

void Game::doReset() {
    framework.restart();
}

void Game::finishDestroy() {
    framework.destroyState();
    framework.resetInput();
    framework.stop();
}

void Game::menuDestroy() {
    finishDestroy();
    framework.detachInput();
}

void Game::update() {
    std::optional<com::PlayState::Outcome> outcome;
    // Stops at the first outcome: with three updates due and the play ending in the first, the
    // other two are not run here.
    for (int due = framework.dueUpdates(); due > 0 && !outcome; --due) {
        framework.runUpdate();
        if (com::PlayState* state = play()) outcome = state->takeOutcome();
    }
    if (!outcome || !PARENT) return;
    // Last: the host may destroy this game inside the call.
    GameHost* host = PARENT;
    if (outcome->won) {
        host->levelComplete(outcome->score);
    } else {
        host->gameOver();
    }
}

void Game::draw(platform::Graphics& graphics) {
    framework.draw(graphics);
}

void Game::onPointer(const platform::PointerEvent& event) {
    framework.onPointer(event);
}
