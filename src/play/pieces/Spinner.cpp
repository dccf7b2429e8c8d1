/*
 * Builds a cross of two boxes on one body at a random starting angle, with a ring of holes placed
 * independently of that angle. makeJoint must pin it before the world steps, or it can drift from
 * the joint's anchor. Each update copies the angle to the sprite and decides from spin and an
 * update counter whether the turning sound is due.
 */
#include "play/pieces/Spinner.h"

#include "play/pieces/PiecePictures.h"
#include "play/PlayContext.h"
#include "play/Sounds.h"
#include "scene/Random.h"
#include "scene/Units.h"
#include "scene/PlayMath.h"

#include <box2d/b2_fixture.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_world.h>
#include <cmath>
#include <numbers>

namespace play {
namespace {

constexpr double pi = std::numbers::pi;

} // namespace

Spinner::Spinner(PlayContext& play, double x, double y, double upperLimit, double lowerLimit)
    : MovingObstacle(x, y), play(play), centrePoint{x, y}, upper(upperLimit), lower(lowerLimit) {
    width = size;
    height = size;

    b2BodyDef definition;
    definition.type = b2_dynamicBody;
    definition.position = scene::toMetres(centrePoint);
    definition.angle = static_cast<float>(startAngle(play.random.uniform()));
    definition.angularDamping = 0.3f;
    spinBody = scene::Body(play.world, definition);
    // 406 / 12 is 33.8 px, so an arm is about 67.7 px thick; the cast avoids integer division,
    // which would give 33.
    const double halfLength = size / 2.0, halfThickness = size / double(barRatio);
    // A Box2D polygon must be convex and a cross is not, so each bar is a fixture of its own and
    // both move as one body.
    for (double turn : {0.0, pi / 2}) {
        b2PolygonShape arm = boxShape(halfLength, halfThickness, turn);
        b2FixtureDef fixture;
        fixture.shape = &arm;
        fixture.friction = 0.3f;
        fixture.density = 10;
        spinBody->CreateFixture(&fixture);
    }

    // The ring's radius is 151.5 px. Hole 0 lies straight below the centre, since y grows
    // downwards, and the others follow every 51.4°.
    const double r = size / 4.0 + 50;
    for (int i = 0; i < numHoles; ++i) {
        double a = 2 * pi * i / numHoles;
        holes.push_back(std::make_unique<Hole>(play, x + r * scene::math::sin(a), y + r * scene::math::cos(a)));
    }

    loadGraphic(play.assets, piecePicture(play, "Spinner/SpinGraphic"), 406, 407);
    offset = {203, 203.5};
    smoothing = true;
    angle = scene::toDegrees(spinBody->GetAngle());
}

// For example, u = 0.05 gives k = 0 and angle 0, u = 0.5 gives k = 3 and 60°, and u = 0.95 gives k
// = 6 and 30°.
double Spinner::startAngle(double u) {
    int k = static_cast<int>(std::floor(6 * u + 0.5));
    return k == 0 ? 0 : pi / k;
}

void Spinner::makeJoint(b2Body& ground) {
    spinJoint = makePivot(play.world, *spinBody.get(), ground, centrePoint, upper, lower);
}

void Spinner::update(scene::Engine& engine) {
    ++timer;
    angle = scene::toDegrees(spinBody->GetAngle());
    const float spin = spinBody->GetAngularVelocity();
    if (std::abs(spin) > 0.01f && !playing) {
        play.sounds.playSound("spinner1");
        playing = true;
    }
    // Turning clockwise, the sound comes again every 31 updates.
    if (timer > 30 && spin > 0 && playing) {
        playing = false;
        timer = 0;
    }
    if (spin == 0 && playing) playing = false;
    MovingObstacle::update(engine);
}

} // namespace play
