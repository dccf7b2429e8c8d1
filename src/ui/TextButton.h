// TextButton: a push button drawn from a rounded box and a caption, for panels whose buttons are
// words rather than pictures. Its size is the caption's plus a margin unless the owner sets one.
#pragma once
#include "ui/Button.h"
#include "ui/Context.h"
#include "ui/Label.h"

namespace ui {

class TextButton : public Button {
public:
    TextButton(const Context& context, std::string name, std::string caption, float fontSize = 18,
               platform::Color fill = platform::Color::rgb(0x3B5998));

    std::string describeText() const override { return caption.getText(); }

protected:
    PointF measure(const std::string& state) override;
    void drawSelf(DrawContext& context) override;

private:
    Label caption;
    platform::Color fill;
};

} // namespace ui
