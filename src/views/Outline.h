// Outline: the points of the simple shapes the play screen's guides draw over the play.
#pragma once
#include "platform/Graphics.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace views {

// A circle as a closed polygon of `sides` points, for drawPolyline and fills.
inline std::vector<platform::PointF> circlePoints(platform::PointF centre, double radius, int sides) {
    std::vector<platform::PointF> points;
    points.reserve(static_cast<std::size_t>(sides));
    for (int i = 0; i < sides; ++i) {
        const double a = 2 * std::numbers::pi * i / sides;
        points.push_back({centre.x + float(radius * std::cos(a)), centre.y + float(radius * std::sin(a))});
    }
    return points;
}

}  // namespace views
