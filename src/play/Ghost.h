// Ghost: a recorded play run again beside a live one, in a world of its own: the recording's
// level, nut type, seed, stage and density, its pointer events fed as the recording took them
// (play::feedReplay), without pictures or sound. It shares nothing with the play it races (world,
// pointer, random choices, sounds), so the racer's play and its recording go exactly as they
// would alone. The racing Game owns it and runs it one update for each of its own. Main thread only
// (checked).
#pragma once
#include "play/Replay.h"
#include "play/Score.h"
#include "scene/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace play {

class Nut;
class PlayState;

// Whether this build can race a recorded play: one of this play version (another version's
// presses would not play out the same here), whose end line lies within the longest play.
bool canRace(const Replay& replay);

class Ghost {
public:
    // How the recorded play ended, and in which of its updates.
    struct Finish {
        bool won = false;
        Score score;                          // when won
        std::int64_t update = 0;
    };

    explicit Ghost(Replay replay);
    ~Ghost();
    Ghost(const Ghost&) = delete;
    Ghost& operator=(const Ghost&) = delete;

    // Back to the recorded play's start, before its first update.
    void restart();
    // Runs the recorded play on until it has run `update` updates, or has ended.
    void runTo(std::int64_t update);
    // Runs it on to its outcome at once (the racer finished first), at most to the replay's end
    // and a few seconds more, and never past the longest play.
    void runToEnd();

    // Updates the recorded play has run since its start.
    std::int64_t updateNumber() const;
    // The ghost's play and its nut; nullptr before its first update.
    PlayState* play();
    const Nut* nut();
    // The outline of the ghost nut's body about its centre, unturned (px); empty once it has
    // broken, or before it has come in. What the racer sees of the ghost is drawn from it.
    std::vector<scene::Vec2> nutOutline();
    const Replay& replay() const { return recording; }
    // Set once the recorded play has been won or lost; the ghost stands still from then on.
    const std::optional<Finish>& finish() const { return ending; }

private:
    struct Run;
    void step();

    Replay recording;
    std::unique_ptr<Run> run;
    std::optional<Finish> ending;
};

} // namespace play
