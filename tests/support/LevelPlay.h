// Level test support: one play of a level built in a headless runtime (real world, real pieces,
// real pictures), and a bench for making single pieces by hand in a world of the test's own.
#pragma once
#include "play/Game.h"
#include "play/PlayContext.h"
#include "play/PlayState.h"
#include "play/Sounds.h"
#include "scene/Assets.h"
#include "scene/Engine.h"
#include "scene/Random.h"
#include "support/Headless.h"

#include <box2d/b2_world.h>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The sounds a built level played, in order (PlayHarness.h keeps a recorder of its own).
class LevelSounds : public play::Sounds {
public:
    void playSound(const std::string& name) override { played.push_back(name); }
    std::vector<std::string> played;
};

// A built play of one level, before its first update.
class LevelPlay : public play::GameHost {
public:
    explicit LevelPlay(int level, int nutType = 1, std::uint32_t seed = 7, int dpi = 160);

    play::PlayState& play() { return *game.play(); }
    scene::Engine& engine() { return game.engine(); }
    void step(int updates = 1);

    // The play state's members of type T, in drawing order.
    template <class T>
    std::vector<T*> members() {
        std::vector<T*> out;
        for (scene::DisplayObject* member : play().members()) {
            if (auto* piece = dynamic_cast<T*>(member)) out.push_back(piece);
        }
        return out;
    }

    void levelComplete(play::Score) override {}
    void gameOver() override {}

    LevelSounds sounds;

private:
    HeadlessRuntime runtime;
    play::Game game;
};

// Pieces made by hand: a world with a ground body and a PlayContext for any level number.
class PieceBench {
public:
    explicit PieceBench(int level, std::uint32_t seed = 1);

    play::PlayContext& context() { return play; }
    scene::Engine& engine() { return framework; }
    b2Body& ground() { return *groundBody; }

    LevelSounds sounds;
    b2World world{b2Vec2(0, 10)};             // declared before the pieces the tests make in it

private:
    HeadlessRuntime runtime;
    scene::Assets assets;
    scene::Engine framework;
    scene::Random random;
    b2Body* groundBody;
    play::PlayContext play;
};

// A body's fixtures as polygons of world pixels, in the order the body lists them.
std::vector<std::vector<scene::Vec2>> fixturePolygons(const b2Body& body);

} // namespace testsupport
