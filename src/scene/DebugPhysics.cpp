/*
 * Lends itself to a Box2D world for one debug pass, in which the world calls back the Draw methods
 * with shapes in metres. Each position goes through toPixels and then the canvas to the stage.
 * Polygons and circles end in DrawPolygon, other lines in DrawSegment. The canvas pointer is set
 * only during drawWorld, so the Draw methods must not be called outside it.
 */
#include "scene/DebugPhysics.h"

#include "scene/Canvas.h"
#include "scene/PlayMath.h"
#include "scene/Units.h"

#include <box2d/b2_world.h>
#include <cmath>
#include <vector>

namespace scene {
namespace {

// The engine's pale colours vanish on the play's green: the same kinds in strong colours instead.
platform::Color toColor(const b2Color& color) {
    // Strict tests let equal green and blue through to the cyan line: (0.5, 0.8, 0.8) fails the
    // first three. A grey fails all four and ends as yellow.
    if (color.g > color.r && color.g > color.b) return {230, 0, 200, 255};   // static: magenta
    if (color.b > color.r && color.b > color.g) return {0, 90, 255, 255};    // kinematic: blue
    if (color.r > color.g) return {255, 40, 0, 255};                          // dynamic: red
    if (color.g == color.b && color.g > color.r) return {0, 200, 220, 255};   // joints: cyan
    return {255, 230, 0, 255};                                                // asleep: yellow
}

} // namespace

void DebugPhysics::drawWorld(b2World& world, Canvas& target) {
    canvas = &target;
    SetFlags(e_shapeBit | e_jointBit | e_centerOfMassBit);
    world.SetDebugDraw(this);
    world.DebugDraw();
    // The world keeps a bare pointer, and Engine::draw makes its overlay on the stack for each
    // frame, so it must be taken back here.
    world.SetDebugDraw(nullptr);
    canvas = nullptr;
}

void DebugPhysics::DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) {
    std::vector<platform::PointF> points;
    points.reserve(static_cast<std::size_t>(vertexCount));
    // Converted to stage pixels first, so the shift below is one stage pixel at any zoom.
    for (int32 i = 0; i < vertexCount; ++i) points.push_back(canvas->toStage(toPixels(vertices[i])));
    canvas->graphics().drawPolyline(points, true, toColor(color));
    // Twice, a pixel apart, so that the outline shows on a dense screen too.
    for (auto& point : points) point.x += 1;
    canvas->graphics().drawPolyline(points, true, toColor(color));
}

void DebugPhysics::DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) {
    // Left unfilled, so that the picture beneath stays visible.
    DrawPolygon(vertices, vertexCount, color);
}

void DebugPhysics::DrawCircle(const b2Vec2& center, float radius, const b2Color& color) {
    constexpr int sides = 24;
    b2Vec2 points[sides];
    for (int i = 0; i < sides; ++i) {
        double a = 2 * std::numbers::pi * i / sides;
        // Corners stay in metres, 15 degrees apart, since DrawPolygon converts them.
        points[i] = center + b2Vec2(radius * static_cast<float>(math::cos(a)), radius * static_cast<float>(math::sin(a)));
    }
    DrawPolygon(points, sides, color);
}

void DebugPhysics::DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2Color& color) {
    DrawCircle(center, radius, color);
    // The radius along the body's axis shows how far the circle has turned.
    DrawSegment(center, center + radius * axis, color);
}

void DebugPhysics::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) {
    canvas->graphics().drawLine(canvas->toStage(toPixels(p1)), canvas->toStage(toPixels(p2)), toColor(color));
}

void DebugPhysics::DrawTransform(const b2Transform& xf) {
    // 12 world pixels, put in metres because DrawSegment converts back.
    const float axis = static_cast<float>(toMetres(12));
    DrawSegment(xf.p, xf.p + axis * xf.q.GetXAxis(), b2Color(1, 0, 0));
    // toColor turns this pure green into magenta; the x axis stays red.
    DrawSegment(xf.p, xf.p + axis * xf.q.GetYAxis(), b2Color(0, 1, 0));
}

void DebugPhysics::DrawPoint(const b2Vec2& p, float size, const b2Color& color) {
    platform::PointF at = canvas->toStage(toPixels(p));
    // The size is in stage pixels and does not grow with the zoom; halving it centres the square
    // on the point.
    float half = size / 2;
    canvas->graphics().fillRect({at.x - half, at.y - half, size, size}, toColor(color));
}

} // namespace scene
