/*
 * Breaks the text into lines, measures them for the layout and draws them one below another.
 * Measuring and drawing both go through layoutLines() with the same width limit, so the lines
 * broken for one are reused by the other. Line sizes are kept in stage pixels and turned into
 * layout units only when measure() returns. Each line's picture is made at its first drawing and
 * kept until the lines are cleared.
 */
#include "ui/Label.h"

#include "ui/PlainText.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace ui {

Label::Label(const Context& context, std::string name, std::string text, float fontSize, platform::Color colour)
    : Component(std::move(name)), ui(context), text(std::move(text)), fontSize(fontSize), colour(colour) {}

void Label::setText(std::string newText) {
    if (newText == text) return;
    text = std::move(newText);
    lines.clear();
    markChanged();
}

// The colour is baked into the line pictures, so they have to be made anew although the line
// breaks stay the same.
void Label::setColour(platform::Color newColour) {
    colour = newColour;
    lines.clear();
    markChanged();
}

void Label::setFontSize(float size) {
    fontSize = size;
    lines.clear();
    markChanged();
}

// Turns layout units into whole pixels, at least 1: size 16 at scale 1.5 asks for a 24 pixel font.
platform::FontPtr Label::font() const {
    return ui.graphics.loadFont(markerFont, std::max(1, int(std::lround(fontSize * ui.scale()))));
}

void Label::layoutLines(float widthLimit) {
    if (!lines.empty() && linesWidth == widthLimit) return;
    lines.clear();
    linesWidth = widthLimit;
    const platform::FontPtr face = font();
    if (!face) return;
    const float limit = widthLimit * float(ui.scale());

    std::vector<std::string> paragraphs;
    std::stringstream source(text);
    for (std::string paragraph; std::getline(source, paragraph);) paragraphs.push_back(paragraph);
    for (const auto& paragraph : paragraphs) {
        // A label that wraps but has no explicit width arrives here with limit 0 and is treated as
        // not wrapping, so each paragraph stays one line.
        if (!wrap || widthLimit <= 0) {
            const std::string shown = maxWidth > 0 ? cutToFit(*face, paragraph, maxWidth * float(ui.scale())) : paragraph;
            lines.push_back({shown, nullptr, ui.graphics.measureText(*face, shown)});
            continue;
        }
        std::stringstream words(paragraph);
        std::string line;
        // Reading by words folds runs of spaces into one. A line is closed only when it already
        // holds a word, so a single word wider than the limit gets a line of its own and sticks
        // out.
        for (std::string word; words >> word;) {
            const std::string longer = line.empty() ? word : line + " " + word;
            if (!line.empty() && ui.graphics.measureText(*face, longer).x > limit) {
                lines.push_back({line, nullptr, ui.graphics.measureText(*face, line)});
                line = word;
            } else {
                line = longer;
            }
        }
        // Closes the paragraph's last line. An empty paragraph adds an empty line here, which
        // keeps the blank row between two line breaks.
        lines.push_back({line, nullptr, ui.graphics.measureText(*face, line)});
    }
    const float lineHeight = float(face->lineHeight());
    for (auto& line : lines) line.size.y = std::max(line.size.y, lineHeight);
}

// The first loop doubles the count until it no longer fits or takes in the whole line, the second
// narrows the gap. If 11 characters fit, the first stops at fits 8 and tooMany 16; the second
// tries 12, 10 and 11 and ends with 11. If not even one fits, the ellipsis stands alone.
std::string Label::cutToFit(const platform::Font& face, const std::string& line, float limit) const {
    if (ui.graphics.measureText(face, line).x <= limit) return line;
    // The most characters that fit with the ellipsis after them, found by halving.
    std::size_t fits = 0, tooMany = 1;
    while (prefixBytes(line, tooMany) < line.size() &&
           ui.graphics.measureText(face, line.substr(0, prefixBytes(line, tooMany)) + "\u2026").x <= limit)
        fits = tooMany, tooMany *= 2;
    while (tooMany - fits > 1) {
        const std::size_t middle = fits + (tooMany - fits) / 2;
        if (ui.graphics.measureText(face, line.substr(0, prefixBytes(line, middle)) + "\u2026").x <= limit) fits = middle;
        else tooMany = middle;
    }
    return line.substr(0, prefixBytes(line, fits)) + "\u2026";
}

PointF Label::measure(const std::string&) {
    layoutLines(wrap ? getExplicitWidth().value_or(0) : 0);
    PointF size{0, 0};
    for (const auto& line : lines) {
        size.x = std::max(size.x, line.size.x);
        size.y += line.size.y;
    }
    // Empty text has no lines but still takes one line's height, so the layout doesn't jump when
    // text arrives.
    if (lines.empty()) {
        if (const auto face = font()) size.y = float(face->lineHeight());
    }
    const float s = float(ui.scale());
    // Rounding up in pixels before dividing keeps the box from being narrower than its text: 100.3
    // pixels at scale 2 give 101 / 2 = 50.5 units.
    return {std::ceil(size.x) / s, std::ceil(size.y) / s};
}

void Label::drawSelf(DrawContext& context) {
    layoutLines(wrap ? getExplicitWidth().value_or(0) : 0);
    const platform::FontPtr face = font();
    if (!face) return;
    const RectF box = context.toStage(getBounds());
    float y = box.y;
    for (auto& line : lines) {
        if (!line.picture && !line.text.empty()) line.picture = ui.graphics.makeText(*face, line.text, colour);
        if (line.picture) {
            float x = box.x;
            // A line of 120 pixels in a box of 200 starts 40 in; one wider than the box gets a
            // negative offset and sticks out equally on both sides.
            if (textAlign == TextAlign::Center) x += (box.w - line.size.x) / 2;
            else if (textAlign == TextAlign::Right) x += box.w - line.size.x;
            platform::DrawOptions options;
            options.tint.a = std::uint8_t(std::clamp(context.alpha, 0.0f, 1.0f) * 255);
            context.graphics.drawImage(*line.picture,
                                       {std::round(x), y, float(line.picture->width()), float(line.picture->height())},
                                       options);
        }
        y += line.size.y;
    }
}

} // namespace ui
