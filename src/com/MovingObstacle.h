// MovingObstacle: what PlayState needs of a piece of the dynamic elements list (a spinner, a single
// bar, a seesaw): its joint to the ground, its base, and its holes. The level owns the piece.
#pragma once
#include "scene/Sprite.h"

#include <vector>

class b2Body;

namespace com {

class Hole;

class MovingObstacle : public scene::Sprite {
public:
    using Sprite::Sprite;

    // Pins the piece to the ground body; pieces joined to something else do nothing.
    virtual void makeJoint(b2Body& /*ground*/) {}
    // A support that is drawn before the piece, or none.
    virtual scene::Sprite* getBase() { return nullptr; }
    // The piece's holes, owned by the piece.
    virtual std::vector<Hole*> getHoles() = 0;
};

} // namespace com
