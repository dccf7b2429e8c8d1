// Picture: a layout element that shows one picture, chosen by the display's density class from
// its three files (images/x160.png, images/x240.png, images/x320.png). At its natural size a
// picture covers its pixel size divided by the layout scale, so every density looks the same.
#pragma once
#include "ui/Component.h"
#include "ui/Context.h"

namespace ui {

class Picture : public Component {
public:
    enum class Fit {
        Natural,   // the picture's own size, unless the element is given another
        Cover,     // fills the element's box, keeping its proportions and cutting off the overflow
    };

    // source: the asset path without density and extension, "images/backGround".
    Picture(const Context& context, std::string name, std::string source, std::string suffix = {});

    void setSource(std::string source, std::string suffix = {});
    const std::string& getSource() const { return base; }
    const std::string& getFile() const { return file; }   // the density's file, "images/x240.png"
    void setFit(Fit mode) { fit = mode; }
    bool loaded() const { return image != nullptr; }
    // A file was named but could not be loaded (Graphics said so once on stderr): the element
    // draws a stand-in over its box instead.
    bool missing() const { return !file.empty() && !image; }
    // Layout units. A missing picture measures what the same picture measures at another density
    // (so the layout around its stand-in stays as it would have been), else missingSize square.
    PointF naturalSize() const;
    static constexpr float missingSize = 48;
    // The size of a missing picture's file at another density, in layout units, if one is there.
    const std::optional<PointF>& sizeAtOtherDensity() const { return elsewhereSize; }

protected:
    PointF measure(const std::string& state) override;
    void drawSelf(DrawContext& context) override;

private:
    const Context& ui;
    std::string base;
    std::string file;
    platform::ImagePtr image;
    std::optional<PointF> elsewhereSize;
    Fit fit = Fit::Natural;
};

} // namespace ui
