// MovingObstacle: what PlayState needs of a piece of the dynamic elements list (a spinner, a single
// bar, a seesaw): its joint to the ground, its base, and its holes. The level owns the piece.
#pragma once
#include "scene/Geometry.h"
#include "scene/Sprite.h"

#include <memory>
#include <vector>

class b2Body;
class b2RevoluteJoint;
class b2World;

namespace play {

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

protected:
    // A revolute joint pinning `piece` to `ground` at `centre` (px). upper and lower bound the
    // turning, radians, about the piece's angle now; both 0: it turns freely. Owned by the world.
    static b2RevoluteJoint* makePivot(b2World& world, b2Body& piece, b2Body& ground, scene::Vec2 centre, double upper,
                                      double lower);
    // The holes a piece owns, as getHoles gives them.
    static std::vector<Hole*> holePointers(const std::vector<std::unique_ptr<Hole>>& holes);
};

} // namespace play
