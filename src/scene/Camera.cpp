#include "scene/Camera.h"

#include "scene/Sprite.h"

#include <algorithm>

namespace scene {

void Camera::follow(const Sprite& target, Style style) {
    followed = &target;
    followStyle = style;
}

void Camera::setBounds(std::optional<Rect> rect) {
    limits = rect;
    clampToBounds();
}

Rect Camera::deadZone() const {
    // A square of a quarter of the view's longer side, in the middle of the view.
    double side = std::max(width, height) / zoom / 4;
    Vec2 middle = centre();
    return {middle.x - side / 2, middle.y - side / 2, side, side};
}

void Camera::update() {
    if (followed) {
        Vec2 aim = followed->centre();
        if (followStyle == Style::LockOn) {
            scroll = aim - Vec2{width, height} / (2 * zoom);
        } else {
            Rect zone = deadZone();
            if (aim.x < zone.x) scroll.x -= zone.x - aim.x;
            if (aim.x > zone.right()) scroll.x += aim.x - zone.right();
            if (aim.y < zone.y) scroll.y -= zone.y - aim.y;
            if (aim.y > zone.bottom()) scroll.y += aim.y - zone.bottom();
        }
    }
    clampToBounds();
}

void Camera::clampToBounds() {
    if (!limits) return;
    double viewW = width / zoom, viewH = height / zoom;
    // A view larger than the bounds is pinned to their top-left corner.
    scroll.x = std::max(limits->x, std::min(scroll.x, limits->right() - viewW));
    scroll.y = std::max(limits->y, std::min(scroll.y, limits->bottom() - viewH));
}

} // namespace scene
