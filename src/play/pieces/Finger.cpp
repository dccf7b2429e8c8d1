/*
 * Gives an open hole a solid octagon that is moved by hand rather than by forces. The constructor
 * makes the body at the pointer, updateContact moves it, and update brings the sprite along.
 * closeContact removes the shape but leaves the body, so position and drawing still work
 * afterwards.
 */
#include "play/pieces/Finger.h"

#include "play/PlayContext.h"
#include "scene/Engine.h"
#include "scene/Units.h"
#include "scene/PlayMath.h"

#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <cmath>
#include <numbers>

namespace play {
namespace {

constexpr double pi = std::numbers::pi;

// The angle comes to pi / 8, half the 45 degrees between two corners.
b2BodyDef fingerDefinition(double x, double y) {
    b2BodyDef definition;
    definition.type = b2_kinematicBody;
    definition.position = scene::toMetres(scene::Vec2{x, y});
    // Flat sides, not corners, face up, down, left and right.
    definition.angle = static_cast<float>(pi / 2 - (pi - pi / 4) / 2);
    definition.bullet = true;
    definition.fixedRotation = true;
    definition.allowSleep = false;
    return definition;
}

} // namespace

Finger::Finger(PlayContext& play, double x, double y)
    : Sprite(x, y), play(play), contactBody(play.world, fingerDefinition(x, y)) {
    b2Vec2 vertices[8];
    // Eight corners is Box2D's default limit for one polygon.
    for (int k = 1; k <= 8; ++k) {
        double a = k * pi / 4;
        vertices[k - 1] = scene::toMetres(scene::Vec2{size * scene::math::cos(a), size * scene::math::sin(a)});
    }
    b2PolygonShape octagon;
    octagon.Set(vertices, 8);
    b2FixtureDef fixture;
    fixture.shape = &octagon;
    fixture.density = 5;
    fixture.friction = 0;
    fixture.restitution = 0;
    contactBody->CreateFixture(&fixture);
    scene::setTag(*contactBody.get(), "contact");
    loadGraphic(play.assets, "play/CollisionImg", 80, 80);
    // Puts the picture on the body at once, as x and y still hold the pointer's position as a
    // corner.
    update(play.engine);
}

void Finger::updateContact(double hx, double hy, double dist, double mouseAng) {
    const double reach = scene::toMetres(outerrad);
    scene::Vec2 pointer = play.engine.pointerWorld();
    b2Vec2 target;
    if (dist < reach) {
        target = scene::toMetres(pointer);
    } else {
        // Only the cosine is mirrored, so mouseAng must be a slope within a quarter turn of
        // horizontal, its sign choosing up or down. With the pointer to the left and mouseAng at
        // -pi / 4, the finger lands about 71 px left of and 71 px above the centre.
        double side = pointer.x < hx ? -1 : 1;
        target = b2Vec2(static_cast<float>(scene::toMetres(hx) + side * reach * scene::math::cos(mouseAng)),
                        static_cast<float>(scene::toMetres(hy) + reach * scene::math::sin(mouseAng)));
    }
    contactBody->SetTransform(target, contactBody->GetAngle());
}

void Finger::closeContact() {
    // A second call finds no fixture and does nothing.
    if (b2Fixture* fixture = getFixtures()) contactBody->DestroyFixture(fixture);
}

b2Fixture* Finger::getFixtures() const {
    return contactBody->GetFixtureList();
}

void Finger::update(scene::Engine&) {
    scene::Vec2 at = scene::toPixels(contactBody->GetPosition());
    // Half of the 80 px frame.
    x = at.x - 40;
    y = at.y - 40;
}

} // namespace play
