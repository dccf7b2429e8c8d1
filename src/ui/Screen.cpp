/*
 * Runs one screen's element tree: lays it out for the stage, draws it, and turns pointer and key
 * events into calls on single elements. Pointer events come in stage pixels and are divided by the
 * scale, because boxes and hit tests are in layout units. Input and drawing lay the tree out
 * first, since both read element bounds. The captured, hovered and focused pointers own nothing,
 * so onPointer and focusedElement look them up in the live tree before going on with them.
 */
#include "ui/Screen.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace ui {
namespace {

// Tests an element before its children, so the first of several equal names in drawing order wins.
// The state plays no part: hidden elements are found too.
Component* findIn(Component& element, const std::string& name) {
    if (element.getName() == name) return &element;
    if (auto* group = dynamic_cast<Group*>(&element))
        for (const auto& child : group->children())
            if (Component* found = findIn(*child, name)) return found;
    return nullptr;
}

// Compares addresses only and reads nothing from wanted, so it can answer for an element that has
// already left the tree.
bool holdsIn(const Component& element, const Component& wanted) {
    if (&element == &wanted) return true;
    if (auto* group = dynamic_cast<const Group*>(&element))
        for (const auto& child : group->children())
            if (holdsIn(*child, wanted)) return true;
    return false;
}

} // namespace

// The context is kept by reference and must outlive the screen. The root's name is empty, so
// names() leaves it out.
Screen::Screen(const Context& context, std::string viewName, std::string initialState)
    : ui(context), name(std::move(viewName)), state(std::move(initialState)), layoutRoot("") {}

Screen::~Screen() = default;

void Screen::setState(const std::string& newState) {
    // The comparison has to come before the assignment. Entering the same state again marks
    // nothing changed, yet stateEntered still runs.
    if (state != newState) layoutRoot.markChanged();
    state = newState;
    // An element that the new state hides lets go of the pointer.
    if (captured && !isShown(*captured)) {
        captured->pointerCancel();
        captured = nullptr;
    }
    // Runs last, so an override sees the new state in place and the capture settled.
    stateEntered(newState);
}

Component* Screen::find(const std::string& elementName) {
    // Unnamed elements have an empty name, the root included, so an empty search would return the
    // root.
    if (elementName.empty()) return nullptr;
    return findIn(layoutRoot, elementName);
}

std::vector<std::string> Screen::names() {
    std::vector<std::string> found;
    std::function<void(Component&)> walk = [&](Component& element) {
        // A hidden group ends the walk here, so nothing inside it is listed even if its own state
        // would show it.
        if (!element.shownIn(state)) return;
        if (!element.getName().empty()) found.push_back(element.getName());
        if (auto* group = dynamic_cast<Group*>(&element))
            for (const auto& child : group->children()) walk(*child);
    };
    walk(layoutRoot);
    return found;
}

namespace {
// Hidden elements are ruled out first, so an animation inside a hidden panel doesn't keep the loop
// drawing.
bool anyAnimates(const Component& element, const std::string& state) {
    if (!element.shownIn(state)) return false;
    if (element.animates()) return true;
    if (const auto* group = dynamic_cast<const Group*>(&element))
        for (const auto& child : group->children())
            if (anyAnimates(*child, state)) return true;
    return false;
}
} // namespace

bool Screen::animating() const { return anyAnimates(layoutRoot, state); }

// The climb through the parents proves only that nothing above hides the element. A detached
// element can pass it, so holds() then checks that it is in this screen's tree.
bool Screen::isShown(const Component& element) {
    for (const Component* at = &element; at; at = at->getParent())
        if (!at->shownIn(state)) return false;
    return holds(element);
}

bool Screen::holds(const Component& element) { return holdsIn(layoutRoot, element); }

void Screen::layout() {
    const RectF stage{0, 0, float(ui.stageWidth()), float(ui.stageHeight())};
    layoutRoot.arrange(stage, state);
}

PointF Screen::stageCentre(Component& element) {
    layout();
    const RectF box = element.getBounds();
    const float s = float(ui.scale());
    // Layout units become stage pixels: a box at x 100, 40 wide, has its centre at 120, which is
    // 240 at scale 2.
    return {(box.x + box.w / 2) * s, (box.y + box.h / 2) * s};
}

namespace {
// The left and top edges count as inside, the right and bottom ones don't, so boxes that touch
// never share a point: a box from 0 to 10 holds 0 but not 10.
bool holdsPoint(const RectF& box, PointF point) {
    return point.x >= box.x && point.x < box.x + box.w && point.y >= box.y && point.y < box.y + box.h;
}

// Zero inside the box, else the straight distance to its nearest edge or corner. For a box from 0
// to 10 both ways, the point (13, 14) gives dx 3, dy 4 and distance 5.
float distanceTo(const RectF& box, PointF point) {
    const float dx = std::max({box.x - point.x, 0.0f, point.x - (box.x + box.w)});
    const float dy = std::max({box.y - point.y, 0.0f, point.y - (box.y + box.h)});
    return std::hypot(dx, dy);
}
} // namespace

RectF Screen::hitArea(const Component& element) const {
    const RectF box = element.getBounds();
    const float least = float(ui.minimumTarget()), margin = float(ui.edgeMargin());
    RectF area = box;
    // Growing is even on both sides: with a least size of 44, a box at x 100 and 20 wide becomes
    // one at 88 and 44 wide.
    if (area.w < least) {
        area.x -= (least - area.w) / 2;
        area.w = least;
    }
    if (area.h < least) {
        area.y -= (least - area.h) / 2;
        area.h = least;
    }
    // Inside the margin where the stage has room; the art itself may lie nearer the edge.
    const float stageW = float(ui.stageWidth()), stageH = float(ui.stageHeight());
    // The test keeps clamp's lower bound from exceeding its upper one, which clamp requires. An
    // area too wide for both margins stays where it is.
    if (area.w + 2 * margin <= stageW) area.x = std::clamp(area.x, margin, stageW - margin - area.w);
    if (area.h + 2 * margin <= stageH) area.y = std::clamp(area.y, margin, stageH - margin - area.h);
    return area;
}

std::vector<Component*> Screen::targets() {
    // A target inside another (a picture in its slot that does what the slot does) is part of it.
    std::vector<Component*> found;
    std::function<void(Component&)> walk = [&](Component& element) {
        if (!element.shownIn(state)) return;
        if (element.takesPointer() && element.isTarget()) {
            found.push_back(&element);
            return;
        }
        if (auto* group = dynamic_cast<Group*>(&element))
            for (const auto& child : group->children()) walk(*child);
    };
    walk(layoutRoot);
    return found;
}

Component* Screen::pressTarget(PointF point) {
    Component* under = layoutRoot.hitTest(point, state);
    // A direct hit on a target wins at once; grown areas matter only for presses that miss the
    // targets' own boxes.
    if (under && under->isTarget()) return under;
    // Every element that takes the pointer, in drawing order: a grown hit area counts only above
    // what the press would land on (a panel's own targets, never those an overlay covers).
    std::vector<Component*> order;
    std::function<void(Component&)> walk = [&](Component& element) {
        if (!element.shownIn(state)) return;
        if (element.takesPointer()) order.push_back(&element);
        if (auto* group = dynamic_cast<Group*>(&element))
            for (const auto& child : group->children()) walk(*child);
    };
    walk(layoutRoot);
    auto from = order.begin();
    // The search starts at the element under the point, so whatever is drawn below it is left out.
    // That element is no target itself, so the loop passes over it.
    if (under) from = std::find(order.begin(), order.end(), under);
    Component* nearest = nullptr;
    float nearestDistance = 0;
    for (auto it = from; it != order.end(); ++it) {
        Component* element = *it;
        if (!element->isTarget() || !holdsPoint(hitArea(*element), point)) continue;
        const float distance = distanceTo(element->getBounds(), point);
        if (!nearest || distance <= nearestDistance) {   // a tie goes to the one drawn above
            nearest = element;
            nearestDistance = distance;
        }
    }
    // With no grown area near, the press still goes to what the hit test found, target or not.
    return nearest ? nearest : under;
}

void Screen::onPointer(const platform::PointerEvent& event) {
    layout();
    const float s = float(ui.scale());
    const PointF point{event.x / s, event.y / s};
    // The element may have left the layout since the pointer went down on it.
    if (captured && !holds(*captured)) captured = nullptr;
    // Uses the same grown area as pressTarget, so a press that landed beside a small target still
    // counts as inside when released there. A hidden element is never inside.
    auto inside = [&](const Component& element) {
        if (!isShown(element)) return false;
        return holdsPoint(element.getBounds(), point) || (element.isTarget() && holdsPoint(hitArea(element), point));
    };
    // Dropped without a setHovered call, since the element may no longer exist.
    if (hovered && !holds(*hovered)) hovered = nullptr;
    switch (event.phase) {
    case platform::PointerEvent::Phase::Down:
        showFocus = false;
        pressing = true;
        setHover(nullptr);
        // A second press before the first is released cancels the first.
        if (captured) captured->pointerCancel();
        // Set before pointerDown, so that if the handler changes the state and hides the element,
        // setState can cancel the press.
        captured = pressTarget(point);
        if (captured) captured->pointerDown(point);
        break;
    case platform::PointerEvent::Phase::Move:
        if (captured) {
            captured->pointerMove(point, inside(*captured));
        } else if (!pressing) {
            // Only a mouse moves with nothing held: a finger moves only while it is down.
            Component* over = pressTarget(point);
            setHover(over && over->focusable() ? over : nullptr);
        }
        break;
    case platform::PointerEvent::Phase::Up:
        pressing = false;
        // The capture is cleared before pointerUp runs, so a handler that changes the state
        // doesn't have its own finished press cancelled.
        if (Component* target = std::exchange(captured, nullptr)) target->pointerUp(point, inside(*target));
        break;
    }
}

void Screen::draw(platform::Graphics& graphics, PointF offset) {
    layout();
    DrawContext context{graphics, ui.scale(), offset};
    drawUnder(context);
    layoutRoot.draw(context, state);
    if (Component* marked = showFocus ? focusedElement() : nullptr) {
        // The focus mark: a bright yellow band between two dark ones, every stage pixel of it
        // drawn, so it stands out on the pale sky as on the dark bark.
        const RectF box = context.toStage(marked->getBounds());
        const int s = std::max(1, int(std::lround(ui.scale())));
        const int dark = 2 * s, bright = 3 * s;
        // One rectangle per stage pixel, so no gaps show. At scale 1, dark is 2 and bright 3:
        // seven rectangles lie 2 to 8 pixels out, two dark, three bright, two dark.
        for (int pixel = 0; pixel < 2 * dark + bright; ++pixel) {
            const float out = float(2 * s + pixel);
            const bool inBand = pixel >= dark && pixel < dark + bright;
            const auto colour = inBand ? platform::Color::rgb(0xFFD43B) : platform::Color::rgb(0x1E2A1E);
            graphics.strokeRect({box.x - out, box.y - out, box.w + 2 * out, box.h + 2 * out}, colour);
        }
    }
}

void Screen::setHover(Component* over) {
    if (over == hovered) return;
    // The old element is told only if it is still in the tree.
    if (hovered && holds(*hovered)) hovered->setHovered(false);
    hovered = over;
    if (hovered) hovered->setHovered(true);
}

// Drawing order here is also the Tab order. Unlike targets(), the walk goes on inside a focusable
// group.
std::vector<Component*> Screen::focusables() {
    std::vector<Component*> found;
    std::function<void(Component&)> walk = [&](Component& element) {
        if (!element.shownIn(state)) return;
        if (element.focusable()) found.push_back(&element);
        if (auto* group = dynamic_cast<Group*>(&element))
            for (const auto& child : group->children()) walk(*child);
    };
    walk(layoutRoot);
    return found;
}

Component* Screen::focusedElement() {
    // holds() must come first, because the other two tests read the element.
    if (focused && (!holds(*focused) || !isShown(*focused) || !focused->focusable())) focused = nullptr;
    return focused;
}

bool Screen::onKey(const std::string& keyName) {
    const bool moves = keyName == "Tab" || keyName == "Shift+Tab" || keyName == "Up" || keyName == "Down" ||
                       keyName == "Left" || keyName == "Right";
    const bool presses = keyName == "Return" || keyName == "Space" || keyName == "Keypad Enter";
    if (!moves && !presses) return false;
    layout();
    if (moves) {
        moveFocus(keyName);
    } else if (showFocus && focusedElement()) {
        pressFocused();
    } else {
        moveFocus("Tab");   // the first press shows where the mark is
    }
    return true;
}

void Screen::moveFocus(const std::string& keyName) {
    const auto candidates = focusables();
    if (candidates.empty()) return;
    // While the mark is hidden the old focus is ignored, so the keys start again from the first or
    // last element.
    Component* from = showFocus ? focusedElement() : nullptr;
    showFocus = true;
    if (!from) {
        focused = keyName == "Shift+Tab" || keyName == "Up" || keyName == "Left" ? candidates.back() : candidates.front();
        return;
    }
    const auto at = std::find(candidates.begin(), candidates.end(), from) - candidates.begin();
    const auto count = std::ptrdiff_t(candidates.size());
    if (keyName == "Tab") {
        focused = candidates[std::size_t((at + 1) % count)];
        return;
    }
    if (keyName == "Shift+Tab") {
        // Adding count keeps the remainder from going negative: from 0 of 5, (0 + 5 - 1) % 5 is 4.
        focused = candidates[std::size_t((at + count - 1) % count)];
        return;
    }
    // An arrow: the nearest element whose centre lies that way, straying sideways counting
    // double; none that way leaves the mark where it is.
    const auto centre = [](const Component& element) {
        const RectF box = element.getBounds();
        return PointF{box.x + box.w / 2, box.y + box.h / 2};
    };
    const PointF origin = centre(*from);
    const PointF way = keyName == "Up" ? PointF{0, -1} : keyName == "Down" ? PointF{0, 1}
                       : keyName == "Left" ? PointF{-1, 0} : PointF{1, 0};
    Component* best = nullptr;
    float bestScore = 0;
    for (Component* candidate : candidates) {
        if (candidate == from) continue;
        const PointF c = centre(*candidate);
        const float dx = c.x - origin.x, dy = c.y - origin.y;
        // The distance along the arrow's direction; elements level with the start or behind it are
        // skipped. For Right, a centre 30 across and 10 down scores 30 + 2 * 10 = 50 and loses to
        // one 40 straight across.
        const float ahead = dx * way.x + dy * way.y;
        if (ahead <= 0.5f) continue;
        const float aside = std::abs(dx * way.y - dy * way.x);
        const float score = ahead + 2 * aside;
        if (!best || score < bestScore) {
            best = candidate;
            bestScore = score;
        }
    }
    if (best) focused = best;
}

void Screen::pressFocused() {
    // As a tap on its centre: down, then up over it, unless the down changed the screen under it.
    Component* target = focused;
    const RectF box = target->getBounds();
    const PointF point{box.x + box.w / 2, box.y + box.h / 2};
    if (captured) captured->pointerCancel();
    captured = target;
    target->pointerDown(point);
    // The handler may have hidden the target, which clears captured, or removed it from the tree;
    // either way there is nothing left to release.
    if (captured != target || !holds(*target)) return;
    captured = nullptr;
    target->pointerUp(point, isShown(*target));
}

} // namespace ui
