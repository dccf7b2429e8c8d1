// Plain geometry of the play's world: points and rectangles in world pixels (x right, y down).
#pragma once
#include <algorithm>
#include <cmath>

#include "scene/PlayMath.h"

namespace scene {

struct Vec2 {
    double x = 0;
    double y = 0;

    friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vec2 operator*(Vec2 a, double k) { return {a.x * k, a.y * k}; }
    friend constexpr Vec2 operator/(Vec2 a, double k) { return {a.x / k, a.y / k}; }
    friend constexpr bool operator==(Vec2 a, Vec2 b) = default;
    double length() const { return math::hypot(x, y); }
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    Vec2 centre() const { return {x + width / 2, y + height / 2}; }
    // Touching edges do not overlap; an empty rectangle overlaps nothing.
    bool overlaps(const Rect& other) const {
        return x < other.right() && other.x < right() && y < other.bottom() && other.y < bottom();
    }
    Rect intersection(const Rect& other) const {
        double left = std::max(x, other.x), top = std::max(y, other.y);
        double r = std::min(right(), other.right()), b = std::min(bottom(), other.bottom());
        return {left, top, std::max(0.0, r - left), std::max(0.0, b - top)};
    }
};

} // namespace scene
