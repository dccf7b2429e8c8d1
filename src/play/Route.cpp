/*
 * Steers along a line of points: it projects a position onto the nearest segment, walks a set
 * length onward from there, and turns the target into a unit direction.
 */
#include "play/Route.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace play {

scene::Vec2 Route::ahead(scene::Vec2 from, double lookAhead) const {
    if (points.empty()) return from;
    if (points.size() == 1) return points.front();
    // The nearest point of the whole line: the first segment wins a tie, so a nut at a bend is
    // sent on along the way rather than back.
    std::size_t nearestSegment = 0;
    double nearestT = 0, nearestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const scene::Vec2 a = points[i], b = points[i + 1];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double lengthSquared = dx * dx + dy * dy;
        // For a segment from (0, 0) to (100, 0), the position (30, 40) gives t 0.3 and distance
        // 40. A segment of two equal points gets 0 instead of a division by zero.
        const double t = lengthSquared > 0 ? std::clamp(((from.x - a.x) * dx + (from.y - a.y) * dy) / lengthSquared, 0.0, 1.0) : 0;
        const double distance = (scene::Vec2{a.x + dx * t, a.y + dy * t} - from).length();
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearestSegment = i;
            nearestT = t;
        }
    }
    double left = lookAhead;
    for (std::size_t i = nearestSegment; i + 1 < points.size(); ++i) {
        const scene::Vec2 a = points[i], b = points[i + 1];
        const double length = (b - a).length();
        const double start = i == nearestSegment ? nearestT * length : 0;
        // With 50 to go from 80 along a 100 px segment, 20 are used up here and the point lies 30
        // into the next.
        if (length - start >= left) {
            const double t = length > 0 ? (start + left) / length : 1;
            return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        }
        left -= length - start;
    }
    return points.back();
}

scene::Vec2 Route::direction(scene::Vec2 from) const {
    const scene::Vec2 way = ahead(from, lookAhead) - from;
    const double length = way.length();
    // Within 1 px of the target, or on an empty route, the result is the zero vector.
    return length > 1 ? way / length : scene::Vec2{};
}

} // namespace play
