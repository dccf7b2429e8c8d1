/*
 * Shared helpers for pieces that turn on the ground body. One lends out plain pointers to holes
 * the piece goes on owning, so they are good only while the piece lives; the other creates the
 * joint that the world then owns.
 */
#include "play/pieces/MovingObstacle.h"

#include "scene/Units.h"

#include <box2d/b2_body.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_world.h>

namespace play {

std::vector<Hole*> MovingObstacle::holePointers(const std::vector<std::unique_ptr<Hole>>& holes) {
    std::vector<Hole*> out;
    for (auto& hole : holes) out.push_back(hole.get());
    return out;
}

// Initialize takes the bodies' present angles as joint angle 0, so the piece must already stand at
// its starting pose. Adding `start` to both bounds ties them to the piece's own angle: starting at
// 30° with bounds ±45°, the joint runs from -15° to 75° and the piece from 45° to -45°.
b2RevoluteJoint* MovingObstacle::makePivot(b2World& world, b2Body& piece, b2Body& ground, scene::Vec2 centre,
                                           double upper, double lower) {
    b2RevoluteJointDef definition;
    definition.Initialize(&piece, &ground, scene::toMetres(centre));
    if (upper != 0 || lower != 0) {
        // The joint angle grows as the piece turns the negative way, from 0 at its angle now.
        double start = piece.GetAngle();
        definition.enableLimit = true;
        definition.lowerAngle = static_cast<float>(lower + start);
        definition.upperAngle = static_cast<float>(upper + start);
    }
    return static_cast<b2RevoluteJoint*>(world.CreateJoint(&definition));
}

} // namespace play
