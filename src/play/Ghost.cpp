#include "play/Ghost.h"

#include "platform/Clock.h"
#include "platform/Contract.h"
#include "play/BlindGraphics.h"
#include "play/Game.h"
#include "play/PlayVersion.h"
#include "play/PlayState.h"
#include "play/ReplayRun.h"
#include "play/SilentSounds.h"
#include "scene/Units.h"

#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

namespace play {
namespace {

// Past the replay's end line a recorded play has nothing more to take; its outcome is settled
// by then, or the play was cut short and is given a few seconds to show how it ends.
constexpr std::int64_t updatesPastEnd = 30 * 5;

} // namespace

bool canRace(const Replay& replay) {
    return replay.playVersion == playVersion() && replay.end && *replay.end <= longestPlayUpdates(replay.nutType);
}

// One run of the recording: the game it plays in and what that game is made with.
struct Ghost::Run {
    explicit Run(const Replay& replay)
        : graphics(replay.stageWidth, replay.stageHeight),
          game(replaySetup(replay, clock, graphics, sounds, nullptr)) {
        feedReplay(game.engine(), replay);
    }

    platform::ManualClock clock;              // unread: the ghost's updates are run one by one
    BlindGraphics graphics;
    SilentSounds sounds;
    Game game;
};

Ghost::Ghost(Replay replay) : recording(std::move(replay)) {
    restart();
}

Ghost::~Ghost() = default;

void Ghost::restart() {
    QUILLABY_EXPECT_MAIN_THREAD();
    run.reset();
    run = std::make_unique<Run>(recording);
    ending.reset();
}

void Ghost::step() {
    scene::Engine& engine = run->game.engine();
    const std::int64_t before = engine.updateNumber();
    engine.runUpdate();
    PlayState* state = play();
    if (!state || engine.updateNumber() == before) {
        // A play that cannot run (it has no state) is over where it stands.
        ending = Finish{false, {}, before};
        return;
    }
    if (auto outcome = state->takeOutcome()) ending = Finish{outcome->won, outcome->score, engine.updateNumber()};
}

void Ghost::runTo(std::int64_t update) {
    QUILLABY_EXPECT_MAIN_THREAD();
    while (!ending && updateNumber() < update) step();
}

void Ghost::runToEnd() {
    QUILLABY_EXPECT_MAIN_THREAD();
    const std::int64_t longest = longestPlayUpdates(recording.nutType);
    runTo(std::min(longest, recording.end.value_or(longest) + updatesPastEnd));
}

std::int64_t Ghost::updateNumber() const {
    return run->game.updateNumber();
}

PlayState* Ghost::play() {
    return run->game.play();
}

const Nut* Ghost::nut() {
    PlayState* state = play();
    return state ? state->getNut() : nullptr;
}

std::vector<scene::Vec2> Ghost::nutOutline() {
    std::vector<scene::Vec2> outline;
    const Nut* ghostNut = nut();
    b2Body* body = ghostNut ? ghostNut->body() : nullptr;
    const b2Fixture* fixture = body ? body->GetFixtureList() : nullptr;
    if (!fixture || fixture->GetType() != b2Shape::e_polygon) return outline;
    const auto& polygon = *static_cast<const b2PolygonShape*>(fixture->GetShape());
    for (int i = 0; i < polygon.m_count; ++i) outline.push_back(scene::toPixels(polygon.m_vertices[i]));
    return outline;
}

} // namespace play
