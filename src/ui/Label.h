// Label: one or more lines of text in the "Marker" font. The font size is in layout units; the
// text is set at the stage's pixel size so it stays sharp at every density. With a width and
// wrapping on, long text breaks between words.
#pragma once
#include "ui/Component.h"
#include "ui/Context.h"

#include <vector>

namespace ui {

class Label : public Component {
public:
    enum class TextAlign { Left, Center, Right };

    Label(const Context& context, std::string name, std::string text = {}, float fontSize = 16,
          platform::Color colour = platform::Color::rgb(0x233223));

    void setText(std::string newText);
    const std::string& getText() const { return text; }
    void setColour(platform::Color colour);
    void setFontSize(float size);
    void setTextAlign(TextAlign align) { textAlign = align; }
    void setWrap(bool on) { wrap = on; lines.clear(); }
    // Without wrapping: a line wider than this (layout units) is cut to fit, ending in "…".
    void setMaxWidth(float width) { maxWidth = width; lines.clear(); }

    std::string describeText() const override { return text; }

protected:
    PointF measure(const std::string& state) override;
    void drawSelf(DrawContext& context) override;

private:
    struct Line {
        std::string text;
        platform::ImagePtr picture;
        PointF size;   // stage pixels
    };
    void layoutLines(float widthLimit);
    std::string cutToFit(const platform::Font& face, const std::string& line, float limit) const;
    platform::FontPtr font() const;

    const Context& ui;
    std::string text;
    float fontSize;
    platform::Color colour;
    TextAlign textAlign = TextAlign::Left;
    bool wrap = false;
    float maxWidth = 0;      // layout units; 0: no limit
    std::vector<Line> lines;
    float linesWidth = -1;   // the width limit the lines were broken for
};

} // namespace ui
