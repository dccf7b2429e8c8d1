// Game: one hosted play. Its maker (the game screen, the command line's play mode, a test or the
// replay check) hands it everything the play needs in a GameSetup; it runs the game framework's
// Engine with one PlayState and reports the outcome to its host. Main thread only (checked; the
// score service adopts no main thread, so each of its workers may run a Game of its own); the
// owner calls update() and draw() once per turn of the loop.
#pragma once
#include "play/GameHost.h"
#include "play/NutType.h"
#include "play/Replay.h"
#include "play/Sounds.h"
#include "scene/Assets.h"
#include "scene/Engine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class Clock;
class Graphics;
struct PointerEvent;
} // namespace platform

namespace play {

class Ghost;
class PlayState;

// What a play is made with (the Game checks it). Everything referred to is borrowed and outlives
// the Game.
struct GameSetup {
    platform::Clock& clock;                   // the updates due are counted from it
    platform::Graphics& graphics;             // pictures, fonts and drawing
    Sounds& sounds;
    GameHost* host = nullptr;                 // receives levelComplete and gameOver
    int dpi = 160;                            // the play's density class: its view's size
    int pictureDpi = 0;                       // which pictures load; 0: dpi's (a recording's own are the device's)
    int stageWidth = 0;                       // the stage, physical pixels
    int stageHeight = 0;
    int level = 1;                            // 1 to 3
    NutType nutType = NutType::Normal;
    std::optional<std::uint32_t> seed;        // every play's random choices; else a fresh seed each play
    bool smoothMotion = false;                // draw between the last two updates and ease the view's follow (a real clock)
};

class Game {
public:
    explicit Game(const GameSetup& setup);
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    void togglePause(bool paused);
    // Tears the play down and starts the same level and nut type again from the beginning.
    void doReset();
    // Tears the play down, resets the pointer and stops the frame loop (after a win or a loss).
    void finishDestroy();
    // As finishDestroy, and stops listening to input (leaving from the pause menu).
    void menuDestroy();

    // The frame loop: runs the updates the clock asks for, then reports an outcome to the host as
    // its very last step. The host may tear the game down, or destroy it, inside that report.
    void update();
    void draw(platform::Graphics& graphics);
    void onPointer(const platform::PointerEvent& event);

    scene::Engine& engine() { return framework; }
    PlayState* play();
    // Updates the current play has run.
    std::int64_t updateNumber() const { return framework.updateNumber(); }
    // The seed of the current play's random choices.
    std::uint32_t seed() const { return playSeed; }
    // The seed of the plays started from now on (by doReset); nullopt for a fresh seed each play.
    void setSeed(std::optional<std::uint32_t> seed) { fixedSeed = seed; }
    // The current play as recorded so far, from its first update to the last one run: what a
    // replay of it needs, ending with an end line at updateNumber().
    Replay replay() const;

    // Races the plays from the next start on (the first, or the next doReset) against a recorded
    // one: the ghost starts again with each play and runs one update for each of the play's own,
    // in a world of its own, so the play and its recording are what they would be alone. nullptr
    // ends the race, as does a ghost this build cannot race (canRace). The caller chooses the seed
    // (the ghost's, to meet the same level).
    void race(std::unique_ptr<Ghost> ghost);
    Ghost* ghost() { return rival.get(); }

private:
    std::uint32_t nextSeed();

    Sounds& sounds;
    GameHost* host;
    std::optional<std::uint32_t> fixedSeed;
    int level;
    NutType nutType;
    scene::Assets assets;
    scene::Engine framework;
    std::uint32_t playSeed = 0;
    std::vector<Replay::Event> recorded;      // the current play's pointer events, as the updates took them
    std::unique_ptr<Ghost> rival;
};

} // namespace play
