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

namespace {

// The least shift that brings `at` inside [low, high] (which may be empty: then its middle).
double into(double at, double low, double high) {
    if (low > high) return at - (low + high) / 2;
    if (at < low) return at - low;
    if (at > high) return at - high;
    return 0;
}

} // namespace

void LeadingView::advance(const Camera& camera, Vec2 target, int updates, bool held) {
    const double viewW = camera.width / camera.zoom, viewH = camera.height / camera.zoom;
    const Vec2 half{viewW / 2, viewH / 2};
    const auto clampToBounds = [&](Vec2 at) {
        if (const auto& bounds = camera.bounds()) {
            at.x = std::max(bounds->x, std::min(at.x, bounds->right() - viewW));
            at.y = std::max(bounds->y, std::min(at.y, bounds->bottom() - viewH));
        }
        return at;
    };
    // A jump (a restart, a cut) is shown at once, as the camera shows it.
    const bool jumped = (target - lastTarget).length() > std::max(viewW, viewH) / 2;
    if (fresh || jumped) {
        scroll = before = camera.scroll;
        rest = camera.scroll + half;
        lastTarget = target;
        lead = offset = {};
        fresh = false;
        if (updates == 0) return;
    }
    if (updates <= 0) {
        before = scroll;
        return;
    }
    const Vec2 step = (target - lastTarget) / updates;   // px an update
    lastTarget = target;
    const Vec2 wanted = step.length() < stillSpeed ? Vec2{} : step * leadUpdates;
    const Vec2 most{viewW * leadMost, viewH * leadMost};
    Vec2 next = scroll;
    for (int i = 0; i < updates; ++i) {
        lead = lead + (wanted - lead) * leadEase;
        if ((wanted - lead).length() < settle) lead = wanted;   // eased all the way: still means still
        if (held) {
            next = camera.scroll + offset;
            rest = next + half;
            continue;
        }
        // The rest point follows the target only once it leaves the middle (no bob); the view's
        // middle stands ahead of it by the look ahead.
        rest.x += into(target.x - rest.x, -viewW * zone, viewW * zone);
        rest.y += into(target.y - rest.y, -viewH * zone, viewH * zone);
        const Vec2 ahead{std::clamp(lead.x, -most.x, most.x), std::clamp(lead.y, -most.y, most.y)};
        const Vec2 goal = rest + ahead - half;
        next = (goal - next).length() < settle ? goal : next + (goal - next) * viewEase;
        // The target itself never nears the edge, however fast it goes.
        next.x += into(target.x - next.x, viewW * edge, viewW * (1 - edge));
        next.y += into(target.y - next.y, viewH * edge, viewH * (1 - edge));
        next = clampToBounds(next);
    }
    if (!held) offset = next - camera.scroll;
    before = updates > 1 ? scroll + (next - scroll) * (double(updates - 1) / updates) : scroll;
    scroll = next;
}

} // namespace scene
