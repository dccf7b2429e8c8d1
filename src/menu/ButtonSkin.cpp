#include "menu/ButtonSkin.h"

#include <algorithm>

namespace menu {
namespace {
constexpr float hoverGrowth = 1.06f;
std::string folder(const char* base) { return std::string("images/buttons/") + base; }
} // namespace

ButtonSkin::ButtonSkin(const ui::Context& context, const Definition& definition)
    : skin(definition), normal(context, "", folder(definition.pictureBase)),
      pressed(context, "", folder(definition.pictureBase), definition.hasPressedPicture ? "_down" : "") {}

ui::PointF ButtonSkin::size() const {
    // A picture missing at every density leaves the skin's own size.
    const bool nowhere = normal.missing() && !normal.sizeAtOtherDensity();
    const ui::PointF picture = nowhere ? ui::PointF{0, 0} : normal.naturalSize();
    return {std::max(skin.minWidth, picture.x), std::max(skin.minHeight, picture.y)};
}

void ButtonSkin::draw(ui::DrawContext& context, ui::RectF box) {
    ui::Picture& picture = look == ui::Button::Look::Down ? pressed : normal;
    // The picture sits in the middle of the button's box, moved down by the pressed shift; the
    // stand-in of a missing picture fills the box, so the button shows where it can be pressed.
    ui::PointF natural = picture.missing() ? ui::PointF{box.w, box.h} : picture.naturalSize();
    // Under the mouse pointer the picture grows a little, so the player sees what a click hits.
    if (look == ui::Button::Look::Over) natural = {natural.x * hoverGrowth, natural.y * hoverGrowth};
    const ui::RectF where{box.x + (box.w - natural.x) / 2, box.y + (box.h - natural.y) / 2 + shift(), natural.x,
                          natural.y};
    picture.arrange(where, "");
    const float outer = context.alpha;
    context.alpha = outer * opacity();
    picture.draw(context, "");
    context.alpha = outer;
}

} // namespace menu
