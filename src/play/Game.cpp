#include "play/Game.h"

#include "platform/Contract.h"
#include "platform/Stage.h"
#include "play/Ghost.h"
#include "play/PlayState.h"
#include "play/PlayVersion.h"

#include <random>

namespace play {

Game::Game(const GameSetup& setup)
    : sounds(setup.sounds), host(setup.host), fixedSeed(setup.seed), level(setup.level), nutType(setup.nutType),
      assets(setup.graphics, setup.dpi, setup.pictureDpi > 0 ? setup.pictureDpi : setup.dpi),
      framework(setup.clock, assets, setup.stageWidth, setup.stageHeight, [this](scene::Engine&) {
          playSeed = nextSeed();
          recorded.clear();
          if (rival) rival->restart();
          return std::make_unique<PlayState>(sounds, playSeed, level, nutType);
      }) {
    QUILLABY_EXPECT_MAIN_THREAD();
    // Its maker has read whatever came from outside (a replay's header, a stored choice, the command
    // line) into these already; a setup outside them is the maker's mistake.
    QUILLABY_EXPECT(setup.level >= 1 && setup.level <= 3, "a play is of level 1, 2 or 3");
    QUILLABY_EXPECT(nutTypeFromNumber(nutNumber(setup.nutType)).has_value(), "a play's nut is one of the three types");
    QUILLABY_EXPECT(platform::isDensityClass(setup.dpi), "a play's density is one the game draws at");
    QUILLABY_EXPECT(setup.pictureDpi == 0 || platform::isDensityClass(setup.pictureDpi),
                    "a play's pictures are of a density the game draws at");
    QUILLABY_EXPECT(platform::isStageSide(setup.stageWidth) && platform::isStageSide(setup.stageHeight),
                    "a play's stage is one the game plays on");
    framework.camera().zoom = 1;
    framework.interpolate = setup.smoothMotion;
    framework.smoothFollow = setup.smoothMotion;
    // Every play is recorded as it runs, so that its score can travel with the play that made it.
    framework.recorder = [this](std::int64_t update, const platform::PointerEvent& event) {
        // A move followed by another event in the same update is never seen by the play (each
        // event sets the position), so only the last one is kept: a replay stays one line an update.
        if (!recorded.empty() && recorded.back().update == update &&
            recorded.back().pointer.phase == platform::PointerEvent::Phase::Move) {
            recorded.back().pointer = event;
            return;
        }
        recorded.push_back({update, event});
    };
}

Game::~Game() = default;

std::uint32_t Game::nextSeed() {
    if (fixedSeed) return *fixedSeed;
    std::random_device device;
    return device();
}

PlayState* Game::play() {
    return static_cast<PlayState*>(framework.state());
}

void Game::togglePause(bool paused) {
    QUILLABY_EXPECT_MAIN_THREAD();
    // A game paused before its first update (the focus went while the game screen loaded) still
    // shows its level under the pause overlay, not an empty stage.
    if (paused) framework.createState();
    framework.setPaused(paused);
}

void Game::doReset() {
    QUILLABY_EXPECT_MAIN_THREAD();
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
    QUILLABY_EXPECT_MAIN_THREAD();
    std::optional<PlayState::Outcome> outcome;
    for (int due = framework.dueUpdates(); due > 0 && !outcome; --due) {
        framework.runUpdate();
        if (rival) rival->runTo(framework.updateNumber());
        if (PlayState* state = play()) outcome = state->takeOutcome();
    }
    if (!outcome || !host) return;
    // Last: the host may destroy this game inside the call, so nothing of it is touched after.
    GameHost* receiver = host;
    if (outcome->won) {
        receiver->levelComplete(outcome->score);
    } else {
        receiver->gameOver();
    }
}

void Game::draw(platform::Graphics& graphics) {
    QUILLABY_EXPECT_MAIN_THREAD();
    framework.draw(graphics);
}

void Game::race(std::unique_ptr<Ghost> ghost) {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (ghost && !canRace(ghost->replay())) ghost.reset();   // races nothing
    rival = std::move(ghost);
}

Replay Game::replay() const {
    Replay replay;
    replay.level = level;
    replay.nutType = nutNumber(nutType);
    replay.seed = playSeed;
    replay.stageWidth = framework.stageWidth();
    replay.stageHeight = framework.stageHeight();
    replay.dpi = assets.dpi();
    replay.playVersion = playVersion();
    replay.events = recorded;
    replay.end = framework.updateNumber();
    return replay;
}

void Game::onPointer(const platform::PointerEvent& event) {
    QUILLABY_EXPECT_MAIN_THREAD();
    // Where the finger is on the picture, not on the camera a smoothed frame trails.
    framework.onPointer(framework.throughShownCamera(event));
}

} // namespace play
