// Canvas: one frame's drawing through the camera. World pixels become stage pixels by
// stage = origin + (world - scroll × scrollFactor) × zoom × viewScale, where viewScale is the
// stage size over the view size (the screen's density factor).
#pragma once
#include "platform/Graphics.h"
#include "scene/Geometry.h"

#include <cstdint>

namespace scene {

class Camera;

class Canvas {
public:
    Canvas(platform::Graphics& graphics, const Camera& camera, double viewScale, Vec2 origin = {});

    platform::Graphics& graphics() { return gfx; }
    // Stage pixels per world pixel.
    double scale() const { return pixelScale; }
    platform::PointF toStage(Vec2 world, Vec2 scrollFactor = {1, 1}) const;
    platform::RectF toStage(const Rect& world, Vec2 scrollFactor = {1, 1}) const;
    // Whether a picture drawn at `stage` (turned by `angleDegrees` about its centre) reaches the
    // stage at all: what does not is left out, most of a tall level at any moment.
    bool onStage(const platform::RectF& stage, double angleDegrees) const;

    // Where this frame falls between the last two updates: the engine's update number, and how
    // far the clock has gone from the one before it to that one (0 to 1; 1 draws the last update
    // exactly, as every frame does without interpolation).
    std::int64_t updateNumber() const { return update; }
    double blend() const { return fraction; }
    void setMoment(std::int64_t updateNumber, double blend) {
        update = updateNumber;
        fraction = blend;
    }

private:
    platform::Graphics& gfx;
    Vec2 scroll;
    Vec2 origin;
    double pixelScale;
    float stageWidth, stageHeight;
    std::int64_t update = 0;
    double fraction = 1;
};

} // namespace scene
