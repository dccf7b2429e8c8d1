// Seesaw: a bar on a triangular Base, joined to it at the apex with limits: a large bar (500 px and
// longer) tilts at most π/30 either way and has six holes above it, a small one π/3 with two.
// Made and owned by a level layout; it owns its base. PlayState draws the base before it.
#pragma once
#include "play/pieces/Base.h"
#include "play/pieces/Hole.h"
#include "play/pieces/MovingObstacle.h"
#include "scene/Body.h"

#include <memory>
#include <vector>

class b2RevoluteJoint;

namespace play {

struct PlayContext;

class Seesaw : public MovingObstacle {
public:
    // (x, y): the pivot, px; length of the bar and height of the base, px.
    Seesaw(PlayContext& play, double x = 0, double y = 0, double length = 0, double baseHeight = 50);

    scene::Sprite* getBase() override { return base.get(); }
    std::vector<Hole*> getHoles() override { return holePointers(holes); }
    void update(scene::Engine& engine) override;

    int getNumHoles() const { return numHoles; }
    bool getIsSmall() const { return isSmall; }
    double getLimit() const { return limit; }
    b2Body* body() const { return barBody.get(); }
    b2RevoluteJoint* joint() const { return barJoint; }
    bool isPlaying() const { return playing; }

private:
    PlayContext& play;
    int numHoles;
    bool isSmall;
    double limit;                             // radians: the greatest tilt either way
    bool playing = false;
    scene::Body barBody;
    std::unique_ptr<Base> base;
    b2RevoluteJoint* barJoint = nullptr;      // owned by the world; goes with the bodies
    std::vector<std::unique_ptr<Hole>> holes;
};

} // namespace play
