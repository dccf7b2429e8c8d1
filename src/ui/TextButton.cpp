/*
 * Draws a push button as filled rectangles with a caption centred on them, and derives its natural
 * size from that caption. Drawing places the caption afresh from the current bounds, so a pressed,
 * disabled or resized button needs no separate update step.
 */
#include "ui/TextButton.h"

#include <algorithm>

namespace ui {
namespace {
constexpr float marginX = 16;
constexpr float marginY = 8;
constexpr float pressedShift = 2;

// Clamps before narrowing, because converting a float outside 0 to 255 to an 8-bit integer is
// undefined: a channel of 240 brightened by 1.15 gives 276 and is stored as 255. alpha multiplies
// the colour's own alpha instead of replacing it.
platform::Color scaled(platform::Color colour, float by, float alpha) {
    auto channel = [by](std::uint8_t c) { return std::uint8_t(std::clamp(c * by, 0.0f, 255.0f)); };
    return {channel(colour.r), channel(colour.g), channel(colour.b), std::uint8_t(std::clamp(alpha, 0.0f, 1.0f) * colour.a)};
}
} // namespace

TextButton::TextButton(const Context& context, std::string name, std::string text, float fontSize, platform::Color colour)
    : Button(std::move(name)), caption(context, "", std::move(text), fontSize, platform::Color::rgb(0xFFFFFF)), fill(colour) {}

PointF TextButton::measure(const std::string& state) {
    const PointF text = caption.preferredSize(state);
    return {text.x + 2 * marginX, text.y + 2 * marginY};
}

void TextButton::drawSelf(DrawContext& context) {
    const bool down = getLook() == Look::Down;
    const bool off = getLook() == Look::Disabled;
    RectF box = getBounds();
    if (down) box.y += pressedShift;
    const float alpha = context.alpha * (off ? 0.5f : 1.0f);
    // A darker rim under the face gives the box its edge; the corners are cut by one rim's width.
    const RectF stage = context.toStage(box);
    // Twice the scale, but at least 1, so the rim does not vanish at small scales: a scale of 0.25
    // would give 0.5 and is raised to 1.
    const float rim = std::max(1.0f, float(context.scale) * 2);
    context.graphics.fillRect({stage.x + rim, stage.y, stage.w - 2 * rim, stage.h}, scaled(fill, 0.6f, alpha));
    context.graphics.fillRect({stage.x, stage.y + rim, stage.w, stage.h - 2 * rim}, scaled(fill, 0.6f, alpha));
    context.graphics.fillRect({stage.x + rim, stage.y + rim, stage.w - 2 * rim, stage.h - 2 * rim},
                              scaled(fill, getLook() == Look::Over ? 1.15f : 1.0f, alpha));
    const PointF text = caption.preferredSize("");
    caption.arrange({box.x + (box.w - text.x) / 2, box.y + (box.h - text.y) / 2, text.x, text.y}, "");
    // The dimmed alpha goes into a copy, so the caller's context keeps its own for whatever is
    // drawn next.
    DrawContext inner = context;
    inner.alpha = alpha;
    caption.draw(inner, "");
}

} // namespace ui
