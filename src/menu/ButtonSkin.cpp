#include "menu/ButtonSkin.h"

#include <algorithm>

namespace menu {
namespace {
std::string folder(const char* base) { return std::string("images/buttons/") + base; }
} // namespace

ButtonSkin::ButtonSkin(const ui::Context& context, const Definition& definition)
    : skin(definition), normal(context, "", folder(definition.pictureBase)),
      pressed(context, "", folder(definition.pictureBase), definition.hasPressedPicture ? "_down" : "") {}

ui::PointF ButtonSkin::size() const {
    const ui::PointF picture = normal.naturalSize();
    return {std::max(skin.minWidth, picture.x), std::max(skin.minHeight, picture.y)};
}

void ButtonSkin::draw(ui::DrawContext& context, ui::RectF box) {
    ui::Picture& picture = look == ui::Button::Look::Down ? pressed : normal;
    const ui::PointF natural = picture.naturalSize();
    // The picture sits in the middle of the button's box, moved down by the pressed shift.
    const ui::RectF where{box.x + (box.w - natural.x) / 2, box.y + (box.h - natural.y) / 2 + shift(), natural.x,
                          natural.y};
    picture.arrange(where, "");
    const float outer = context.alpha;
    context.alpha = outer * opacity();
    picture.draw(context, "");
    context.alpha = outer;
}

} // namespace menu
