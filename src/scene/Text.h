// Text: one line of text in one of the embedded fonts, in a box `width` px wide at (x, y), aligned
// inside the box and turned by `angle` degrees about its own centre. The picture of the text is
// made again only when the text or its format changes.
#pragma once
#include "platform/Graphics.h"
#include "scene/DisplayObject.h"
#include "scene/Geometry.h"

#include <string>

namespace scene {

class Assets;

class Text : public DisplayObject {
public:
    enum class Align { Left, Centre, Right };

    Text(Assets& assets, double x, double y, double width, std::string text = "");

    void setFormat(const std::string& fontName, int size, platform::Color color, Align align);
    void setText(const std::string& text);
    const std::string& text() const { return content; }
    const std::string& getFontName() const { return fontName; }
    int fontSize() const { return size; }
    Align alignment() const { return align; }
    platform::Color textColor() const { return color; }
    // Height of the box: the font's line height unless set.
    double boxHeight() const;

    void draw(Canvas& canvas) override;

    double x, y;
    double width;
    double height = 0;                        // 0: the font's line height
    double angle = 0;                         // degrees, clockwise
    Vec2 scrollFactor{1, 1};

private:
    Assets& assets;
    std::string content;
    std::string fontName = "Marker";
    int size = 16;
    platform::Color color{0, 0, 0, 255};
    Align align = Align::Left;
    platform::FontPtr font;
    platform::ImagePtr picture;
    bool stale = true;
};

} // namespace scene
