#include "scene/Canvas.h"

#include "scene/Camera.h"

namespace scene {

Canvas::Canvas(platform::Graphics& graphics, const Camera& camera, double viewScale, Vec2 origin)
    : gfx(graphics), scroll(camera.scroll), origin(origin), pixelScale(camera.zoom * viewScale) {}

platform::PointF Canvas::toStage(Vec2 world, Vec2 scrollFactor) const {
    Vec2 shifted{world.x - scroll.x * scrollFactor.x, world.y - scroll.y * scrollFactor.y};
    Vec2 stage = origin + shifted * pixelScale;
    return {static_cast<float>(stage.x), static_cast<float>(stage.y)};
}

platform::RectF Canvas::toStage(const Rect& world, Vec2 scrollFactor) const {
    platform::PointF corner = toStage(Vec2{world.x, world.y}, scrollFactor);
    return {corner.x, corner.y, static_cast<float>(world.width * pixelScale),
            static_cast<float>(world.height * pixelScale)};
}

} // namespace scene
