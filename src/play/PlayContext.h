// PlayContext: what every game piece of one play needs when it is made and updated: the play's
// physics world, the engine (pointer, camera, elapsed time), pictures, sounds, the play's random
// source and the current level number. Owned by PlayState; valid from its creation step to its
// teardown, and every piece lives within that span.
#pragma once

class b2World;
class b2Body;

namespace scene {
class Assets;
class Engine;
class Random;
} // namespace scene

namespace play {

class Sounds;

struct PlayContext {
    b2World& world;
    scene::Engine& engine;
    scene::Assets& assets;
    Sounds& sounds;
    scene::Random& random;
    int level;                                // the current level number, 1 to 3
};

} // namespace play
