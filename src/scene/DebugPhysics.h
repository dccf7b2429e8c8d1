// DebugPhysics: draws the outlines of a physics world's fixtures and joints over the pictures,
// through the camera, so that a screenshot shows whether the art sits where the bodies are.
#pragma once
#include <box2d/b2_draw.h>

class b2World;

namespace scene {

class Canvas;

class DebugPhysics : public b2Draw {
public:
    void drawWorld(b2World& world, Canvas& canvas);

    void DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
    void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) override;
    void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2Color& color) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& color) override;

private:
    Canvas* canvas = nullptr;
};

} // namespace scene
