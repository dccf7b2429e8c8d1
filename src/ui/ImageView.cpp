/*
 * Draws the held picture into the element's box, its opacity clamped first: alpha 0.5 becomes a
 * tint of 127.
 */
#include "ui/ImageView.h"

#include <algorithm>

namespace ui {

void ImageView::drawSelf(DrawContext& context) {
    if (!image) return;
    platform::DrawOptions options;
    options.tint.a = std::uint8_t(std::clamp(context.alpha, 0.0f, 1.0f) * 255);
    context.graphics.drawImage(*image, context.toStage(getBounds()), options);
}

} // namespace ui
