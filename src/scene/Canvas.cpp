/*
 * Maps world positions and boxes to the stage with the scroll and zoom copied from the camera at
 * construction, so a camera moved later does not affect a canvas already made.
 */
#include "scene/Canvas.h"

#include "scene/Camera.h"

#include <cmath>

namespace scene {

Canvas::Canvas(platform::Graphics& graphics, const Camera& camera, double viewScale, Vec2 origin)
    : gfx(graphics), scroll(camera.scroll), origin(origin), pixelScale(camera.zoom * viewScale),
      stageWidth(static_cast<float>(graphics.width())), stageHeight(static_cast<float>(graphics.height())) {}

bool Canvas::onStage(const platform::RectF& stage, double angleDegrees) const {
    platform::RectF bounds = stage;
    if (angleDegrees != 0) {
        // Any turn stays within the circle through the corners.
        float radius = std::sqrt(stage.w * stage.w + stage.h * stage.h) / 2;
        // A 30 × 40 picture gets radius 25, so a 50 × 50 box about the same centre.
        bounds = {stage.x + stage.w / 2 - radius, stage.y + stage.h / 2 - radius, 2 * radius, 2 * radius};
    }
    // Strict comparisons: a box that only touches an edge is off the stage.
    return bounds.x < stageWidth && bounds.y < stageHeight && bounds.x + bounds.w > 0 && bounds.y + bounds.h > 0;
}

platform::PointF Canvas::toStage(Vec2 world, Vec2 scrollFactor) const {
    // A scroll factor of 0 pins a thing to the view, 1 moves it with the world.
    Vec2 shifted{world.x - scroll.x * scrollFactor.x, world.y - scroll.y * scrollFactor.y};
    Vec2 stage = origin + shifted * pixelScale;
    return {static_cast<float>(stage.x), static_cast<float>(stage.y)};
}

platform::RectF Canvas::toStage(const Rect& world, Vec2 scrollFactor) const {
    platform::PointF corner = toStage(Vec2{world.x, world.y}, scrollFactor);
    // The scroll factor shifts the corner only, never the size.
    return {corner.x, corner.y, static_cast<float>(world.width * pixelScale),
            static_cast<float>(world.height * pixelScale)};
}

} // namespace scene
