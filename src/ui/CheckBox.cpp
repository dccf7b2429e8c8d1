/*
 * Lays out a picture and a caption as a row and flips the check when the pointer is released
 * inside it.
 */
#include "ui/CheckBox.h"

#include "ui/Label.h"
#include "ui/Picture.h"

namespace ui {

CheckBox::CheckBox(const Context& context, std::string name, std::string captionText)
    : Group(std::move(name), Layout::Horizontal),
      box(add(std::make_unique<Picture>(context, "", "images/checkBox"))),
      caption(add(std::make_unique<Label>(context, "", std::move(captionText), 18))) {
    setGap(8);
    setCrossAlign(Align::Center);
    // The row skips hidden children, so an empty caption adds neither width nor gap.
    caption.setVisible(!caption.getText().empty());
}

void CheckBox::setSelected(bool on) {
    selected = on;
    box.setSource(on ? "images/checkBoxSelected" : "images/checkBox");
    markChanged();
}

void CheckBox::pointerUp(PointF, bool inside) {
    if (!isEnabled() || !inside) return;
    // The check turns before the handlers run, so they read the new value; calling setSelected
    // directly runs neither.
    setSelected(!selected);
    if (onChange) onChange();
    if (onClick) onClick();
}

std::string CheckBox::describeText() const { return caption.getText(); }

} // namespace ui
