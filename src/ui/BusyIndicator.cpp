/*
 * Draws a wheel of twelve spokes whose opacities are worked out from the clock at each draw, so no
 * animation state is kept between frames.
 */
#include "ui/BusyIndicator.h"

#include <cmath>
#include <numbers>

namespace ui {

BusyIndicator::BusyIndicator(const Context& context, std::string name, float diameter)
    : Component(std::move(name)), ui(context), diameter(diameter) {}

void BusyIndicator::drawSelf(DrawContext& context) {
    constexpr int spokes = 12;
    const RectF box = context.toStage(getBounds());
    const float cx = box.x + box.w / 2, cy = box.y + box.h / 2;
    const float outer = std::min(box.w, box.h) / 2, inner = outer * 0.45f, half = std::max(1.0f, outer * 0.12f);
    // The lead moves on one spoke every 83 ms and wraps after the twelfth; at 250 ms it is spoke
    // 3.
    const int lead = int(ui.clock.nowMs() / 83.0) % spokes;
    for (int i = 0; i < spokes; ++i) {
        const double angle = 2 * std::numbers::pi * i / spokes;
        // Angle 0 points up because y grows downwards, and larger angles go clockwise.
        const float dx = float(std::sin(angle)), dy = float(-std::cos(angle));
        const float px = -dy * half, py = dx * half;   // across the spoke
        const PointF a{cx + dx * inner + px, cy + dy * inner + py}, b{cx + dx * outer + px, cy + dy * outer + py};
        const PointF c{cx + dx * outer - px, cy + dy * outer - py}, d{cx + dx * inner - px, cy + dy * inner - py};
        // Adding spokes keeps the remainder from going negative. With lead 2, spoke 5 has age 9,
        // so fade is 0.25 and the opacity factor 0.4.
        const int age = (lead - i + spokes) % spokes;
        const float fade = 1.0f - float(age) / spokes;
        const auto alpha = std::uint8_t(255 * context.alpha * (0.2f + 0.8f * fade));
        context.graphics.fillTriangles({a, b, c, a, c, d}, platform::Color::rgb(0x233223, alpha));
    }
}

} // namespace ui
