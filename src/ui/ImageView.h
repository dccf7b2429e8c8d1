// ImageView: a layout element that shows a picture made at run time (a download, generated art)
// scaled into the element's box, which its owner sizes. Without a picture it shows nothing and
// keeps its place.
#pragma once
#include "ui/Component.h"

namespace ui {

class ImageView : public Component {
public:
    ImageView(std::string name, float width, float height) : Component(std::move(name)) { setSize(width, height); }

    void setImage(platform::ImagePtr picture) { image = std::move(picture); markChanged(); }
    bool loaded() const { return image != nullptr; }

protected:
    PointF measure(const std::string&) override { return {0, 0}; }
    void drawSelf(DrawContext& context) override;

private:
    platform::ImagePtr image;
};

} // namespace ui
