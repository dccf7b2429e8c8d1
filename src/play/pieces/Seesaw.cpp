/*
 * Sets up a tilted bar, its support and the limited joint between them, then a row of holes that
 * stay in place while the bar moves. The bar's length alone decides picture, tilt limit and number
 * of holes. The joint is made here, to the base and not to the ground, so the inherited makeJoint
 * stays empty for this piece. Updates copy the bar's angle to the sprite and pass its spin to the
 * sound logic shared with SingleSpin.
 */
#include "play/pieces/Seesaw.h"

#include "play/pieces/PiecePictures.h"
#include "play/pieces/SingleSpin.h"
#include "play/PlayContext.h"
#include "scene/Units.h"

#include <box2d/b2_fixture.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_world.h>
#include <cmath>
#include <numbers>

namespace play {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double startTilt = -pi / 10;        // right end raised

} // namespace

Seesaw::Seesaw(PlayContext& play, double x, double y, double length, double baseHeight)
    : MovingObstacle(x, y), play(play), numHoles(length < 500 ? 2 : 6), isSmall(length < 500),
      limit(isSmall ? pi / 3 : pi / 30) {
    if (isSmall) {
        loadGraphic(play.assets, piecePicture(play, "Seesaw/SmallBar"), 225, 25);
        offset = {112.5, 20.5};
    } else {
        loadGraphic(play.assets, piecePicture(play, "Seesaw/BarGraphic"), 607, 24);
        offset = {303.5, 17};
    }
    width = length;
    height = 10;

    b2BodyDef definition;
    definition.type = b2_dynamicBody;
    definition.position = scene::toMetres(scene::Vec2{x, y});
    definition.angle = static_cast<float>(startTilt);
    definition.angularDamping = 0;
    barBody = scene::Body(play.world, definition);
    // boxShape takes half-extents, so the bar that collides is 20 px thick, although the sprite's
    // `height` is 10.
    b2PolygonShape bar = boxShape(length / 2, 10);
    b2FixtureDef fixture;
    fixture.shape = &bar;
    fixture.friction = 0.3f;
    fixture.density = 10;
    barBody->CreateFixture(&fixture);

    // The base has to exist before the joint, which needs its body.
    base = std::make_unique<Base>(play, x, y, baseHeight);

    // Limits about the start tilt, so that the bar's own angle stays within ±limit.
    b2RevoluteJointDef joint;
    joint.Initialize(barBody.get(), base->getBody(), scene::toMetres(scene::Vec2{x, y}));
    joint.enableLimit = true;
    // The joint angle is the start tilt minus the bar's angle. For a small bar, -60° - 18° = -78°
    // and 60° - 18° = 42°, which hold the bar between 60° and -60°.
    joint.lowerAngle = static_cast<float>(-limit + startTilt);
    joint.upperAngle = static_cast<float>(limit + startTilt);
    barJoint = static_cast<b2RevoluteJoint*>(play.world.CreateJoint(&joint));

    if (isSmall) {
        holes.push_back(std::make_unique<Hole>(play, x - length / 3, y - 45));
        holes.push_back(std::make_unique<Hole>(play, x + length / 3, y - 45));
    } else {
        // The row starts a tenth in from the left end, so it is not centred on the pivot.
        for (int i = 0; i < numHoles; ++i) {
            // A 600 px bar gets holes 100 px apart, from 240 px left of the pivot to 260 px right
            // of it.
            holes.push_back(std::make_unique<Hole>(play, x - length / 2 + length / 10 + i * length / 6, y - 90));
        }
    }
    smoothing = true;
    // Set here as well as in update, so that the sprite has the tilt before its first update.
    angle = scene::toDegrees(barBody->GetAngle());
}

void Seesaw::update(scene::Engine& engine) {
    angle = scene::toDegrees(barBody->GetAngle());
    playing = followSeesawSound(play, barBody->GetAngularVelocity(), playing);
    MovingObstacle::update(engine);
}

} // namespace play
