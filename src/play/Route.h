// Route: a level's way from the opening to the goal, a line through world points in order, as a
// nut that gets there goes. The guide over the play points along it; nothing simulated reads it.
#pragma once
#include "scene/Geometry.h"

#include <vector>

namespace play {

class Route {
public:
    Route() = default;
    explicit Route(std::vector<scene::Vec2> points) : points(std::move(points)) {}

    bool empty() const { return points.empty(); }
    const std::vector<scene::Vec2>& getPoints() const { return points; }
    // The point `lookAhead` px further along the way than the way's point nearest `from`; the last
    // point once that lies beyond the end. `from` itself when the route is empty.
    scene::Vec2 ahead(scene::Vec2 from, double lookAhead) const;
    // Which way to go from `from`, a unit vector: towards the point `lookAhead` px along the way
    // (what the guide's arrow shows). Zero when the route is empty or already ends there.
    scene::Vec2 direction(scene::Vec2 from) const;

    static constexpr double lookAhead = 160;  // px: far enough to see past a bend of the way

private:
    std::vector<scene::Vec2> points;          // world px
};

} // namespace play
