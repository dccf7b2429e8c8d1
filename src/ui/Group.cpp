/*
 * Sizes a set of owned children, places them, draws them and finds the one under a point. Sizes
 * come from the children upward: measure combines what the shown ones ask for. Boxes then go
 * downward: arrangeChildren asks each shown child for its size again and gives it a box. Both
 * passes must count gaps, padding and hidden children alike, or a group sized to its content would
 * not fit it.
 */
#include "ui/Group.h"

#include "platform/Contract.h"

#include <algorithm>

namespace ui {
namespace {

// One axis of the basic layout: the start and length of a child in a box of the given length.
std::pair<float, float> placeAlong(float boxStart, float boxLength, float wanted, std::optional<float> before,
                              std::optional<float> after, std::optional<float> centre) {
    // Two pinned sides override the wanted length, and one pinned side wins over a centre offset.
    // In a box from 0 to 100, before 10 and after 20 give start 10 and length 70; after 20 alone
    // with wanted 30 gives start 50. Sides that overlap give length 0 instead of a negative one.
    float length = wanted;
    if (before && after) length = std::max(0.0f, boxLength - *before - *after);
    float start = boxStart;
    if (before) start = boxStart + *before;
    else if (after) start = boxStart + boxLength - *after - length;
    else if (centre) start = boxStart + (boxLength - length) / 2 + *centre;
    return {start, length};
}

float extent(float wanted, std::optional<float> before, std::optional<float> after, std::optional<float> centre) {
    // The child is centred first and shifted afterwards, so the offset costs room on both sides:
    // wanted 40 with offset 10 asks for 60, in which placeAlong sets the child from 20 to 60.
    if (centre && !before && !after) return wanted + 2 * std::abs(*centre);
    return before.value_or(0) + wanted + after.value_or(0);
}

} // namespace

Group::Group(std::string name, Layout layout) : Component(std::move(name)), layoutMode(layout) {}

Group::~Group() = default;

void Group::insert(std::unique_ptr<Component> child) {
    QUILLABY_EXPECT(child && !child->parent, "an element is added once, to one group");
    child->parent = this;
    items.push_back(std::move(child));
    markChanged();
}

std::unique_ptr<Component> Group::remove(Component& child) {
    QUILLABY_EXPECT(child.parent == this, "a group takes out only its own child");
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (it->get() != &child) continue;
        // Ownership leaves the slot before the erase, which would otherwise destroy the child
        // being handed back.
        std::unique_ptr<Component> taken = std::move(*it);
        items.erase(it);
        taken->parent = nullptr;
        markChanged();
        return taken;
    }
    return nullptr;
}

void Group::clear() {
    if (!items.empty()) markChanged();
    items.clear();
}

bool Group::contains(const Component& child) const {
    return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.get() == &child; });
}

PointF Group::measure(const std::string& state) {
    PointF size{0, 0};
    int shown = 0;
    for (const auto& child : items) {
        // A hidden child takes no room and no gap, since shown counts just the children that pass
        // this test.
        if (!child->shownIn(state)) continue;
        const PointF wanted = child->preferredSize(state);
        const Constraints& c = child->constraints();
        switch (layoutMode) {
        case Layout::Basic:
            size.x = std::max(size.x, extent(wanted.x, c.left, c.right, c.horizontalCenter));
            size.y = std::max(size.y, extent(wanted.y, c.top, c.bottom, c.verticalCenter));
            break;
        case Layout::Vertical:
            size.x = std::max(size.x, wanted.x);
            size.y += wanted.y + (shown ? gap : 0);
            break;
        case Layout::Horizontal:
            size.x += wanted.x + (shown ? gap : 0);
            size.y = std::max(size.y, wanted.y);
            break;
        }
        ++shown;
    }
    // Padding is added on both sides: a column of heights 20 and 30 with gap 5 and padding 10 asks
    // for 75.
    return {size.x + 2 * padding, size.y + 2 * padding};
}

void Group::arrangeChildren(const std::string& state) {
    const RectF box = getBounds();
    const RectF inner{box.x + padding, box.y + padding, std::max(0.0f, box.w - 2 * padding),
                      std::max(0.0f, box.h - 2 * padding)};
    if (layoutMode == Layout::Basic) {
        for (const auto& child : items) {
            if (!child->shownIn(state)) continue;
            const PointF wanted = child->preferredSize(state);
            const Constraints& c = child->constraints();
            const auto [x, w] = placeAlong(inner.x, inner.w, wanted.x, c.left, c.right, c.horizontalCenter);
            const auto [y, h] = placeAlong(inner.y, inner.h, wanted.y, c.top, c.bottom, c.verticalCenter);
            child->arrange({x, y, w, h}, state);
        }
        return;
    }

    const bool column = layoutMode == Layout::Vertical;
    // Stacking needs two passes, because the total length must be known before the first child can
    // be centred or set to the end. The wanted sizes are kept so that the second pass need not
    // measure again.
    std::vector<std::pair<Component*, PointF>> shown;
    float total = 0;
    for (const auto& child : items) {
        if (!child->shownIn(state)) continue;
        const PointF wanted = child->preferredSize(state);
        total += (column ? wanted.y : wanted.x) + (shown.empty() ? 0 : gap);
        shown.emplace_back(child.get(), wanted);
    }
    const float room = column ? inner.h : inner.w;
    float cursor = column ? inner.y : inner.x;
    // With room 100 and total 60, Center starts 20 in and End 40 in. Children longer than the room
    // make the shift negative, so they start before the inner box. Fill has no effect along the
    // stack.
    if (mainAlign == Align::Center) cursor += (room - total) / 2;
    else if (mainAlign == Align::End) cursor += room - total;

    for (auto& [child, wanted] : shown) {
        const float across = column ? inner.w : inner.h;
        float length = column ? wanted.x : wanted.y;
        // Fill stretches the child across the stack only; its length along the stack stays what it
        // asked for.
        if (crossAlign == Align::Fill) length = across;
        float start = column ? inner.x : inner.y;
        if (crossAlign == Align::Center) start += (across - length) / 2;
        else if (crossAlign == Align::End) start += across - length;
        if (column) {
            child->arrange({start, cursor, length, wanted.y}, state);
            cursor += wanted.y + gap;
        } else {
            child->arrange({cursor, start, wanted.x, length}, state);
            cursor += wanted.x + gap;
        }
    }
}

void Group::drawSelf(DrawContext& context) {
    if (!fill) return;
    platform::Color colour = *fill;
    colour.a = std::uint8_t(colour.a * context.alpha);
    context.graphics.fillRect(context.toStage(getBounds()), colour);
}

void Group::draw(DrawContext& context, const std::string& state) {
    if (!shownIn(state)) return;
    // The context is shared by the whole tree, so opacity multiplies on the way down (0.5 inside
    // 0.5 draws at 0.25) and must be put back for the siblings drawn next.
    const float outer = context.alpha;
    context.alpha = outer * getAlpha();
    if (context.alpha > 0) {
        drawSelf(context);
        for (const auto& child : items) child->draw(context, state);
    }
    context.alpha = outer;
}

Component* Group::hitTest(PointF point, const std::string& state) {
    if (!shownIn(state)) return nullptr;
    // Children are tried last to first, the reverse of drawing, so the topmost wins. The group's
    // own box is not checked beforehand, so a child reaching outside it can still be hit; the
    // group itself comes last.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (Component* hit = (*it)->hitTest(point, state)) return hit;
    return Component::hitTest(point, state);
}

} // namespace ui
