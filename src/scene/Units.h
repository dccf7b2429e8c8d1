// Units: the one place where world pixels meet the physics engine's metres (30 px a metre) and
// where sprite degrees meet body radians. No other code multiplies or divides by 30.
#pragma once
#include "scene/Geometry.h"

#include <box2d/b2_math.h>
#include <numbers>

namespace scene {

inline constexpr double pixelsPerMeter = 30.0;

constexpr double toMetres(double pixels) { return pixels / pixelsPerMeter; }
constexpr double toPixels(double metres) { return metres * pixelsPerMeter; }
inline b2Vec2 toMetres(Vec2 pixels) {
    return {static_cast<float>(toMetres(pixels.x)), static_cast<float>(toMetres(pixels.y))};
}
inline Vec2 toPixels(b2Vec2 metres) { return {toPixels(metres.x), toPixels(metres.y)}; }

constexpr double toDegrees(double radians) { return radians * 180.0 / std::numbers::pi; }
constexpr double toRadians(double degrees) { return degrees * std::numbers::pi / 180.0; }

} // namespace scene
