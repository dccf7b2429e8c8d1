// ReplayRun: a replay played again without a window, a screen or sound, on a clock advanced by
// exactly one update a turn, as `quillaby --headless --replay` plays it; and the outcome of a play
// as the one JSON line that --outcome prints. It needs nothing of the platform but its interfaces,
// so anything that links the play can check a replay (the score service, tests).
#pragma once
#include "play/Game.h"
#include "play/Replay.h"
#include "play/Score.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace scene {
class Engine;
}

namespace play {

struct PlayOutcome {
    std::string result = "running";           // "won", "lost", or "running" while the play goes on
    int level = 1;
    int nutType = 1;
    std::optional<Score> score;               // when won
    Score time;                               // the play's timer
    int touches = 0;                          // the nut's touches
    std::int64_t frames = 0;                  // updates the play ran

    // Time, touches and updates of the game's current play, as they stand.
    void takeStats(Game& game);
    // {"result":"won","level":1,"nut":1,"score":29.6,"time":29.6,"touches":0,"frames":947}
    std::string line() const;
};

// The level and nut type of a replay's header as a play is made with them. A header is outside
// input: one outside 1 to 3 (Replay::parse refuses it, a replay made in code may hold it) plays
// level 1 with the Normal nut, as it always has, rather than stopping anything.
int replayLevel(const Replay& replay);
NutType replayNutType(const Replay& replay);

// What a Game playing the replay is made with: its level, nut type, seed, stage and density.
GameSetup replaySetup(const Replay& replay, platform::Clock& clock, platform::Graphics& graphics, Sounds& sounds,
                      GameHost* host);

// Hands the replay's events to the engine at the start of the update each is stamped with
// (`Engine::beforeUpdate`), as the recording took them. The engine's play must be at its start;
// the replay must outlive the engine's updates.
void feedReplay(scene::Engine& engine, const Replay& replay);

// Plays the replay from the start with its seed, level, nut type, stage size and density until the
// play ends or has run updateLimit updates (then the result is "running"). afterUpdate, when set,
// sees the game after each update, the last one included (a checker's digests and recordings).
PlayOutcome replayPlay(const Replay& replay, std::int64_t updateLimit = 30 * 3600,
                       const std::function<void(Game&)>& afterUpdate = {});

} // namespace play
