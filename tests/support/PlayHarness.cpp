/*
 * Runs one play without a window, under the test's control. Both public constructors delegate to
 * the private one, which builds the runtime, asks the given function for a setup made from its
 * services, then creates the game and its state. After that a test alternates between moving time
 * on with the stepping methods and sending input in world pixels. Sounds and outcomes collect in
 * the recorders, which outlive the game because they are declared before it.
 */
#include "support/PlayHarness.h"

#include "play/pieces/Hole.h"
#include "play/ReplayRun.h"
#include "scene/Units.h"

#include <algorithm>

namespace testsupport {

int RecordingSounds::count(const std::string& name) const {
    return static_cast<int>(std::count(names.begin(), names.end(), name));
}

// The score is stored before the callback runs, so a callback that tears the game down still finds
// the win recorded.
void RecordingHost::levelComplete(play::Score score) {
    wins.push_back(score);
    if (onOutcome) onOutcome();
}

void RecordingHost::gameOver() {
    ++losses;
    if (onOutcome) onOutcome();
}

namespace {

// The stage and density of the recording replace those in the options, since the play has to run
// on the size it was recorded on; the other options pass through.
HeadlessOptions onStageOf(const play::Replay& recording, HeadlessOptions options) {
    options.stage = {recording.stageWidth, recording.stageHeight};
    options.dpi = recording.dpi;
    return options;
}

} // namespace

PlayHarness::PlayHarness(int level, int nutType, HeadlessOptions options)
    : PlayHarness(std::move(options), [&](platform::Services& services) {
          // The lambda captures by reference and uses the recorders, which is sound because it
          // runs in the delegated constructor's body, when the members exist and the arguments are
          // still alive.
          return play::GameSetup{.clock = services.clock,
                                 .graphics = services.graphics,
                                 .sounds = soundSink,
                                 .host = &recorder,
                                 .dpi = services.display.dpi,
                                 .stageWidth = services.display.stageWidth,
                                 .stageHeight = services.display.stageHeight,
                                 .level = level,
                                 .nutType = play::NutType(nutType),
                                 .seed = services.seed};
      }) {}

PlayHarness::PlayHarness(const play::Replay& recording, HeadlessOptions options)
    : PlayHarness(onStageOf(recording, std::move(options)), [&](platform::Services& services) {
          return play::replaySetup(recording, services.clock, services.graphics, soundSink, &recorder);
      }) {}

PlayHarness::PlayHarness(HeadlessOptions options, const std::function<play::GameSetup(platform::Services&)>& setup)
    : runtime(std::move(options)) {
    hosted = std::make_unique<play::Game>(setup(runtime.services()));
    hosted->engine().createState();
}

void PlayHarness::step(int updates) {
    for (int i = 0; i < updates; ++i) {
        // The clock moves one update at a time, so step(3) makes three update() calls with one
        // update of time before each, not one call that has to catch up.
        runtime.clock().advanceUpdates(1);
        hosted->update();
    }
}

bool PlayHarness::stepUntil(const std::function<bool()>& done, int limit) {
    for (int i = 0; i < limit; ++i) {
        if (done()) return true;
        step();
    }
    // The condition is asked once more after the last step, so a limit of 5 asks up to six times
    // and a limit of 0 asks once without stepping.
    return done();
}

void PlayHarness::reset() {
    extraHoles.clear();
    hosted->doReset();
}

void PlayHarness::draw() {
    hosted->draw(runtime.services().graphics);
}

void PlayHarness::pointer(platform::PointerEvent::Phase phase, scene::Vec2 world) {
    scene::Engine& e = hosted->engine();
    // This applies the camera as it stands now: with scroll 100, zoom 2 and view scale 0.5, world
    // x 300 becomes (300 - 100) * 2 * 0.5 = 200. After the camera moves, the same world point
    // gives another screen point.
    scene::Vec2 screen = (world - e.camera().scroll) * e.camera().zoom * e.viewScale();
    hosted->onPointer({phase, static_cast<float>(screen.x), static_cast<float>(screen.y)});
}

void PlayHarness::press(scene::Vec2 world) { pointer(platform::PointerEvent::Phase::Down, world); }
void PlayHarness::move(scene::Vec2 world) { pointer(platform::PointerEvent::Phase::Move, world); }
void PlayHarness::release() { release(hosted->engine().pointerWorld()); }
void PlayHarness::release(scene::Vec2 world) { pointer(platform::PointerEvent::Phase::Up, world); }

void PlayHarness::placeNut(scene::Vec2 centre) {
    b2Body& body = *nut().body();
    body.SetTransform(scene::toMetres(centre), 0);
    body.SetLinearVelocity(b2Vec2(0, 0));
    body.SetAngularVelocity(0);
    // Setting zero velocities does not wake a Box2D body, so a sleeping nut would otherwise hang
    // at its new place.
    body.SetAwake(true);
}

scene::Vec2 PlayHarness::nutCentre() const {
    return scene::toPixels(hosted->play()->getNut()->body()->GetPosition());
}

play::Hole& PlayHarness::addHole(scene::Vec2 centre) {
    // Each hole is held by pointer, so the returned reference survives later additions; it ends
    // with reset() or the harness.
    extraHoles.push_back(std::make_unique<play::Hole>(*play().getContext(), centre.x, centre.y));
    play().getHolesGroup().add(*extraHoles.back());
    return *extraHoles.back();
}

} // namespace testsupport
