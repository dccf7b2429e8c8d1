// Camera: the view onto the world. `scroll` is the world position of the view's top-left corner;
// the view is width × height world pixels at zoom 1. A camera may follow a sprite: lock-on keeps
// the sprite's centre in the middle of the view, top-down moves the view only when the centre
// leaves a dead zone in the middle. Bounds keep the view inside a world rectangle.
#pragma once
#include "scene/Geometry.h"

#include <optional>

namespace scene {

class Sprite;

class Camera {
public:
    enum class Style { LockOn, TopDown };

    Camera(double viewWidth, double viewHeight) : width(viewWidth), height(viewHeight) {}

    // The target is borrowed: it must outlive its following, or be unfollowed first.
    void follow(const Sprite& target, Style style = Style::LockOn);
    void stopFollowing() { followed = nullptr; }
    const Sprite* target() const { return followed; }
    Style style() const { return followStyle; }
    void setBounds(std::optional<Rect> rect);
    const std::optional<Rect>& bounds() const { return limits; }

    // The view's centre in the world, and the dead zone of the top-down style in the world.
    Vec2 centre() const { return scroll + Vec2{width, height} / (2 * zoom); }
    Rect deadZone() const;

    // Once per update, after the members have moved.
    void update();

    double width, height;                     // view size, world px at zoom 1
    double zoom = 1;
    Vec2 scroll;

private:
    void clampToBounds();

    const Sprite* followed = nullptr;
    Style followStyle = Style::LockOn;
    std::optional<Rect> limits;
};

} // namespace scene
