/*
 * Builds a loose nut piece as a dynamic body and keeps its sprite on it. The constructor places
 * the body from the sprite's corner; from then on the body leads, and each update copies its
 * position and angle back to the sprite.
 */
#include "play/pieces/BrokenNut.h"

#include "play/PlayContext.h"
#include "scene/Units.h"
#include "scene/PlayMath.h"

#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <cmath>
#include <numbers>

namespace play {
namespace {

constexpr double shellRadius = 45;

struct Look {
    const char* picture;
    int frameWidth, frameHeight;
    scene::Vec2 offset;
};

Look lookOf(const std::string& side) {
    // The "left" piece shows RightImg and the "right" piece LeftImg.
    if (side == "left") return {"play/RightImg", 99, 53, {0, -20}};
    if (side == "right") return {"play/LeftImg", 98, 69, {0, -10}};
    // Any other side, "hat" included, ends up here.
    return {"play/HatImg", 99, 63, {5, -31.5}};
}

} // namespace

BrokenNut::BrokenNut(PlayContext& play, double x, double y, std::string pieceSide)
    : Sprite(x, y), side(std::move(pieceSide)) {
    // Set before centre() is used below, which needs the size to find the body's position.
    width = 100;
    height = 60;
    b2BodyDef definition;
    definition.type = b2_dynamicBody;
    definition.bullet = true;
    definition.position = scene::toMetres(centre());
    nutBody = scene::Body(play.world, definition);

    // Corners of a hexagon of radius 45: s is about 39 and c is 22.5.
    const double s = shellRadius * scene::math::sin(std::numbers::pi / 3);
    const double c = shellRadius * scene::math::cos(std::numbers::pi / 3);
    const double r = shellRadius;
    scene::Vec2 left[] = {{0, r}, {-s, c}, {-s, -c}, {0, -r}};
    scene::Vec2 right[] = {{0, -r}, {s, -c}, {s, c}, {0, r}};
    // Everything but "left" takes the right half's shape, the hat too.
    const scene::Vec2* corners = side == "left" ? left : right;
    b2Vec2 vertices[4];
    for (int i = 0; i < 4; ++i) vertices[i] = scene::toMetres(corners[i]);
    b2PolygonShape half;
    half.Set(vertices, 4);
    b2FixtureDef fixture;
    fixture.shape = &half;
    fixture.density = 2;
    fixture.friction = 0.93f;
    fixture.restitution = 0;
    nutBody->CreateFixture(&fixture);

    Look look = lookOf(side);
    loadGraphic(play.assets, look.picture, look.frameWidth, look.frameHeight);
    offset = look.offset;
    smoothing = true;
}

void BrokenNut::update(scene::Engine& engine) {
    // The body's position is the middle of the piece, so half a frame is taken off to get the
    // sprite's corner.
    scene::Vec2 at = scene::toPixels(nutBody->GetPosition());
    x = at.x - frameWidth() / 2;
    y = at.y - frameHeight() / 2;
    angle = scene::toDegrees(nutBody->GetAngle() + std::numbers::pi / 2);
    Sprite::update(engine);
}

} // namespace play
