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

// LeadingView: the view a host draws a play through, over the play's own camera, so that a moving
// target stays on the stage with room ahead of it: the view holds still while the target moves
// inside its middle, follows it out of there, and stands ahead of it by its motion, eased.
// A target rocking in place moves nothing. While `held` (a finger is down) the view keeps its
// distance from the camera, so a press stays where it was drawn. Drawing only: it reads the camera
// and never writes it. World px; advance once a frame with the updates the frame ran.
class LeadingView {
public:
    static constexpr double leadUpdates = 14;       // the target's motion looked ahead, in updates
    static constexpr double stillSpeed = 2.5;       // px an update: slower than this, no look ahead
    static constexpr double leadEase = 0.15;        // of the way to the new look ahead, each update
    static constexpr double viewEase = 0.3;         // of the way to a wanted scroll, each update
    static constexpr double zone = 0.2;             // of the view: the target moves this far from the middle freely
    static constexpr double leadMost = 0.3;         // of the view: the farthest the middle stands ahead
    static constexpr double settle = 0.5;           // px: an ease this near its end ends
    static constexpr double edge = 0.12;            // of the view: the target itself never nearer the edge

    // The view starts again on the camera (a new play, the end of a look over the level).
    void reset() { fresh = true; }
    // After `updates` updates (0 for none), with the camera as they left it and the target's centre.
    void advance(const Camera& camera, Vec2 target, int updates, bool held);
    // The scroll to draw with, `blend` (0 to 1) of the way from the update before the last to it.
    Vec2 shown(double blend) const { return before + (scroll - before) * blend; }

private:
    Vec2 scroll, before;                      // the view's top-left corner after the last update and the one before
    Vec2 rest;                                // the view's middle without the look ahead
    Vec2 lastTarget, lead;
    Vec2 offset;                              // the view less the camera, kept while held
    bool fresh = true;
};

} // namespace scene
