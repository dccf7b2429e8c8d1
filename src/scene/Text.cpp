/*
 * Draws one line of text from a cached picture. The setters only record the new content or format
 * and mark the picture stale; draw looks up the font, makes the picture again if needed, and then
 * places it in the box.
 */
#include "scene/Text.h"

#include "scene/Assets.h"
#include "scene/Canvas.h"

namespace scene {

Text::Text(Assets& assets, double x, double y, double width, std::string text)
    : x(x), y(y), width(width), assets(assets), content(std::move(text)) {}

void Text::setFormat(const std::string& name, int pixelSize, platform::Color textColor, Align alignment) {
    fontName = name;
    size = pixelSize;
    color = textColor;
    align = alignment;
    // The held font belongs to the old name and size, so it is dropped and the next draw looks up
    // another.
    font.reset();
    stale = true;
}

void Text::setText(const std::string& text) {
    if (text == content) return;
    content = text;
    stale = true;
}

double Text::boxHeight() const {
    if (height > 0) return height;
    return font ? font->lineHeight() / assets.density() : size;
}

void Text::draw(Canvas& canvas) {
    if (!font) font = assets.font(fontName, size);
    if (stale) {
        picture = font ? canvas.graphics().makeText(*font, content, color) : nullptr;
        stale = false;
    }
    if (!picture) return;
    double density = assets.density();
    // The picture is measured in density-scaled pixels, so dividing brings it back to the units of
    // x and width. At density 2, a picture 120 wide counts as 60; centred in a box of width 100 at
    // x 10, it starts at 30.
    double textWidth = picture->width() / density;
    double textHeight = picture->height() / density;
    double boxH = boxHeight();
    double left = x;
    if (align == Align::Centre) left = x + (width - textWidth) / 2;
    if (align == Align::Right) left = x + width - textWidth;
    Rect destination{left, y + (boxH - textHeight) / 2, textWidth, textHeight};
    platform::RectF stage = canvas.toStage(destination, scrollFactor);
    if (!canvas.onStage(stage, angle)) return;
    platform::DrawOptions options;
    options.angleDegrees = angle;
    canvas.graphics().drawImage(*picture, stage, options);
}

} // namespace scene
