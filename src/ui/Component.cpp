/*
 * Holds the sizing, drawing, hit testing and change marking that elements share. A parent asks for
 * preferredSize and then calls arrange, which stores the bounds that drawing and hit testing read,
 * so layout has to come before both.
 */
#include "ui/Component.h"

#include "ui/Group.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

RectF DrawContext::toStage(RectF layout) const {
    const float s = float(scale);
    // Only the corner is rounded. At scale 1.5 with no offset, x 5 becomes 8, while a width of 5
    // stays 7.5.
    return {std::round(offset.x + layout.x * s), std::round(offset.y + layout.y * s), layout.w * s, layout.h * s};
}

Component::Component(std::string name) : name(std::move(name)) {}

Component::~Component() = default;

bool Component::inState(const std::string& state) const {
    return includedStates.empty() || std::find(includedStates.begin(), includedStates.end(), state) != includedStates.end();
}

PointF Component::preferredSize(const std::string& state) {
    // With both sizes set, measure is not called at all.
    if (explicitWidth && explicitHeight) return {*explicitWidth, *explicitHeight};
    const PointF measured = measure(state);
    return {explicitWidth.value_or(measured.x), explicitHeight.value_or(measured.y)};
}

void Component::arrange(RectF box, const std::string& state) {
    bounds = box;
    arrangeChildren(state);
}

void Component::draw(DrawContext& context, const std::string& state) {
    if (!shownIn(state)) return;
    const float outer = context.alpha;
    context.alpha = outer * alpha;
    if (context.alpha > 0) drawSelf(context);
    // Restoring the outer alpha keeps this element's opacity from carrying over to the sibling
    // drawn next.
    context.alpha = outer;
}

Component* Component::hitTest(PointF point, const std::string& state) {
    if (!shownIn(state) || !takesPointer()) return nullptr;
    // The right and bottom edges are left out, so two elements that touch do not both contain a
    // point on their shared edge.
    const bool inside = point.x >= bounds.x && point.x < bounds.x + bounds.w && point.y >= bounds.y &&
                        point.y < bounds.y + bounds.h;
    return inside ? this : nullptr;
}

void Component::markChanged() {
    // An element without a parent is its own root and carries the mark itself.
    Component* root = this;
    while (root->parent) root = root->parent;
    root->changeMark = true;
}

bool Component::takeChangeMark() { return std::exchange(changeMark, false); }

void Component::pointerDown(PointF) {
    if (enabled && onPress) onPress();
}

void Component::pointerMove(PointF, bool) {}

void Component::pointerUp(PointF, bool inside) {
    if (enabled && inside && onClick) onClick();
}

} // namespace ui
