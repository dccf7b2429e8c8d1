#include "ui/Screen.h"

#include <functional>
#include <utility>

namespace ui {
namespace {

Component* findIn(Component& element, const std::string& name) {
    if (element.getName() == name) return &element;
    if (auto* group = dynamic_cast<Group*>(&element))
        for (const auto& child : group->children())
            if (Component* found = findIn(*child, name)) return found;
    return nullptr;
}

bool holdsIn(const Component& element, const Component& wanted) {
    if (&element == &wanted) return true;
    if (auto* group = dynamic_cast<const Group*>(&element))
        for (const auto& child : group->children())
            if (holdsIn(*child, wanted)) return true;
    return false;
}

} // namespace

Screen::Screen(const Context& context, std::string viewName, std::string initialState)
    : ui(context), name(std::move(viewName)), state(std::move(initialState)), layoutRoot("") {}

Screen::~Screen() = default;

void Screen::setState(const std::string& newState) {
    state = newState;
    // An element that the new state hides lets go of the pointer.
    if (captured && !isShown(*captured)) {
        captured->pointerCancel();
        captured = nullptr;
    }
    stateEntered(newState);
}

Component* Screen::find(const std::string& elementName) {
    if (elementName.empty()) return nullptr;
    return findIn(layoutRoot, elementName);
}

std::vector<std::string> Screen::names() {
    std::vector<std::string> found;
    std::function<void(Component&)> walk = [&](Component& element) {
        if (!element.shownIn(state)) return;
        if (!element.getName().empty()) found.push_back(element.getName());
        if (auto* group = dynamic_cast<Group*>(&element))
            for (const auto& child : group->children()) walk(*child);
    };
    walk(layoutRoot);
    return found;
}

namespace {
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
    return {(box.x + box.w / 2) * s, (box.y + box.h / 2) * s};
}

void Screen::onPointer(const platform::PointerEvent& event) {
    layout();
    const float s = float(ui.scale());
    const PointF point{event.x / s, event.y / s};
    // The element may have left the layout since the pointer went down on it.
    if (captured && !holds(*captured)) captured = nullptr;
    auto inside = [&](const Component& element) {
        const RectF box = element.getBounds();
        return isShown(element) && point.x >= box.x && point.x < box.x + box.w && point.y >= box.y &&
               point.y < box.y + box.h;
    };
    switch (event.phase) {
    case platform::PointerEvent::Phase::Down:
        if (captured) captured->pointerCancel();
        captured = layoutRoot.hitTest(point, state);
        if (captured) captured->pointerDown(point);
        break;
    case platform::PointerEvent::Phase::Move:
        if (captured) captured->pointerMove(point, inside(*captured));
        break;
    case platform::PointerEvent::Phase::Up:
        if (Component* target = std::exchange(captured, nullptr)) target->pointerUp(point, inside(*target));
        break;
    }
}

void Screen::draw(platform::Graphics& graphics, PointF offset) {
    layout();
    DrawContext context{graphics, ui.scale(), offset};
    drawUnder(context);
    layoutRoot.draw(context, state);
}

} // namespace ui
