// PlayHarness: one Game with its real PlayState on a headless runtime's manual clock, with a host
// and a sound sink that record what they hear, for the play's tests and benchmarks. Pointer helpers
// take world pixels and deliver stage pixels through the camera, as a finger on the screen would.
#pragma once
#include "play/Game.h"
#include "play/GameHost.h"
#include "play/pieces/Nut.h"
#include "play/PlayState.h"
#include "play/Replay.h"
#include "play/Sounds.h"
#include "support/Headless.h"

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class RecordingSounds : public play::Sounds {
public:
    void playSound(const std::string& name) override { names.push_back(name); }
    int count(const std::string& name) const;
    std::vector<std::string> names;
};

class RecordingHost : public play::GameHost {
public:
    void levelComplete(play::Score score) override;
    void gameOver() override;
    std::vector<play::Score> wins;
    int losses = 0;
    std::function<void()> onOutcome;          // e.g. tear the game down, as the game screen does
};

class PlayHarness {
public:
    PlayHarness(int level, int nutType, HeadlessOptions options = {});
    // The recording's play (its level, nut type, seed, stage and density) on a runtime of its
    // stage and density, at its start; feeding it the recording's presses is the caller's.
    explicit PlayHarness(const play::Replay& recording, HeadlessOptions options = {});

    play::Game& game() { return *hosted; }
    play::PlayState& play() { return *hosted->play(); }
    play::Nut& nut() { return *play().getNut(); }
    scene::Engine& engine() { return hosted->engine(); }
    RecordingHost& host() { return recorder; }
    RecordingSounds& sounds() { return soundSink; }
    platform::ManualClock& clock() { return runtime.clock(); }
    platform::Services& services() { return runtime.services(); }

    // One turn of the loop: the clock advances by one update and the game runs what is due.
    void step(int updates = 1);
    void runFor(double seconds) { step(static_cast<int>(seconds * 30 + 0.5)); }
    // Steps until `done` holds or `limit` updates have run; true when it held.
    bool stepUntil(const std::function<bool()>& done, int limit);
    void draw();
    // doReset, after dropping the harness's own holes (they belong to the old world).
    void reset();

    void press(scene::Vec2 world);
    void move(scene::Vec2 world);
    void release();
    void release(scene::Vec2 world);

    // Puts the nut's body at a world point, at rest.
    void placeNut(scene::Vec2 centre);
    scene::Vec2 nutCentre() const;
    // A hole of the play's own kind, added to its holes group; the harness owns it.
    play::Hole& addHole(scene::Vec2 centre);

private:
    PlayHarness(HeadlessOptions options, const std::function<play::GameSetup(platform::Services&)>& setup);
    void pointer(platform::PointerEvent::Phase phase, scene::Vec2 world);

    HeadlessRuntime runtime;
    RecordingSounds soundSink;
    RecordingHost recorder;
    std::unique_ptr<play::Game> hosted;
    std::vector<std::unique_ptr<play::Hole>> extraHoles;
};

} // namespace testsupport
