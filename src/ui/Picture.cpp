#include "ui/Picture.h"

#include <algorithm>

namespace ui {

Picture::Picture(const Context& context, std::string name, std::string source, std::string suffix)
    : Component(std::move(name)), ui(context) {
    setSource(std::move(source), std::move(suffix));
}

void Picture::setSource(std::string source, std::string suffix) {
    base = std::move(source);
    file = base.empty() ? std::string() : ui.densityFile(base, suffix);
    image = file.empty() ? nullptr : ui.graphics.loadImage(file);
    elsewhereSize.reset();
    if (missing()) {
        for (const int dpi : {160, 240, 320}) {
            if (dpi == ui.densityClass()) continue;
            const platform::ImagePtr other = ui.graphics.loadImage(base + std::to_string(dpi) + suffix + ".png");
            if (!other) continue;
            // A 240 file has 1.5 pixels per unit, so 96 pixels across count as 64 units.
            const float units = float(dpi) / 160;   // pixels per layout unit at that density
            elsewhereSize = PointF{other->width() / units, other->height() / units};
            break;
        }
    }
    markChanged();
}

PointF Picture::naturalSize() const {
    if (missing()) return elsewhereSize.value_or(PointF{missingSize, missingSize});
    if (!image) return {0, 0};
    const float s = float(ui.display.pictureScale());   // its own density's pixels, whatever the layout's scale
    return {image->width() / s, image->height() / s};
}

PointF Picture::measure(const std::string&) { return naturalSize(); }

void Picture::drawSelf(DrawContext& context) {
    if (missing()) {
        context.graphics.drawStandIn(context.toStage(getBounds()), context.alpha);
        return;
    }
    if (!image) return;
    const RectF box = context.toStage(getBounds());
    platform::DrawOptions options;
    // Clamped first, because converting a float outside the byte's range is undefined.
    options.tint.a = std::uint8_t(std::clamp(context.alpha, 0.0f, 1.0f) * 255);
    if (fit == Fit::Cover && box.w > 0 && box.h > 0) {
        const float iw = float(image->width()), ih = float(image->height());
        // The larger ratio fills both sides, and the overflow is cut equally from the source. A
        // 200 by 100 image in a 100 by 100 box gets zoom 1 and shows its middle, from x 50 to 150.
        // The test for an empty box above keeps zoom from being 0 and dividing by it.
        const float zoom = std::max(box.w / iw, box.h / ih);
        const float sw = box.w / zoom, sh = box.h / zoom;
        context.graphics.drawImage(*image, {(iw - sw) / 2, (ih - sh) / 2, sw, sh}, box, options);
        return;
    }
    context.graphics.drawImage(*image, box, options);
}

} // namespace ui
