// Helpers shared by the pieces of a level: where a piece's own pictures live, and the polygon
// fixtures they are made of.
#pragma once
#include "platform/Contract.h"
#include "play/PlayContext.h"
#include "scene/Geometry.h"
#include "scene/Units.h"

#include <box2d/b2_polygon_shape.h>
#include <string>
#include <vector>

namespace play {

// A piece's own picture on the current level: each level has its own set, drawn on that level's
// bodies ("Trapezium/SmallTrap" on level 2 is "level2/Trapezium/SmallTrap").
inline std::string piecePicture(const PlayContext& play, const std::string& name) {
    return "level" + std::to_string(play.level) + "/" + name;
}

// A convex polygon from vertices in px about the body's position; at most 8 vertices.
inline b2PolygonShape polygonShape(const std::vector<scene::Vec2>& pixels) {
    QUILLABY_EXPECT(pixels.size() >= 3 && pixels.size() <= std::size_t{b2_maxPolygonVertices},
                    "a piece's polygon has 3 to 8 vertices");
    b2Vec2 vertices[b2_maxPolygonVertices];
    int count = 0;
    for (const scene::Vec2& p : pixels) {
        if (count == b2_maxPolygonVertices) break;
        vertices[count++] = scene::toMetres(p);
    }
    b2PolygonShape shape;
    shape.Set(vertices, count);
    return shape;
}

// A box of half-extents in px, centred on the body, turned by `angle` radians about it.
inline b2PolygonShape boxShape(double halfWidth, double halfHeight, double angle = 0) {
    b2PolygonShape shape;
    shape.SetAsBox(static_cast<float>(scene::toMetres(halfWidth)), static_cast<float>(scene::toMetres(halfHeight)),
                   b2Vec2(0, 0), static_cast<float>(angle));
    return shape;
}

} // namespace play
