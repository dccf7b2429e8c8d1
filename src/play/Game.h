// Game: one hosted play. The game screen makes it with itself as host, the stage size, the level
// number and the nut type; it runs the game framework's Engine with one PlayState and reports the
// outcome to its host. The five values are class-wide, as the play state reads them when it is
// made. Main thread only; the owner calls update() and draw() once per turn of the loop.
#pragma once
#include "play/GameHost.h"
#include "play/Replay.h"
#include "play/Sounds.h"
#include "scene/Assets.h"
#include "scene/Engine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
struct Services;
class Graphics;
struct PointerEvent;
} // namespace platform

namespace play {

class PlayState;

class Game {
public:
    static GameHost* PARENT;                  // receives levelComplete and gameOver
    static int LEVEL;                         // 1 to 3
    static int NUTTYPE;                       // 1 Normal, 2 Touchy, 3 Bomb
    static int screenW, screenH;              // the stage, physical pixels

    // Sounds are borrowed from the maker; random choices use services.seed when given, else a fresh
    // seed for every play.
    Game(platform::Services& services, Sounds& sounds, GameHost* host, int stageWidth, int stageHeight,
         int level, int nutType);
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

    // The frame loop: runs the updates the clock asks for, then reports an outcome to PARENT as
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
    // The current play as recorded so far, from its first update to the last one run: what a
    // replay of it needs, ending with an end line at updateNumber().
    Replay replay() const;

private:
    std::uint32_t nextSeed();

    platform::Services& services;
    Sounds& sounds;
    scene::Assets assets;
    scene::Engine framework;
    std::uint32_t playSeed = 0;
    std::vector<Replay::Event> recorded;      // the current play's pointer events, as the updates took them
};

} // namespace play
