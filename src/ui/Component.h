// Component: one element of a screen's layout. Positions and sizes are in layout units (a 160 dpi
// screen); the screen scales them to stage pixels when it draws. An element is shown when its own
// flag is set, the screen's state is one it is included in (all states when it names none), and
// its parent is shown. Elements are owned by their parent Group; the screen owns the root.
#pragma once
#include "platform/Graphics.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui {

using platform::PointF;
using platform::RectF;

// Where an element sits in its parent's box, as in a constraint layout. A side that is set pins
// that edge; left and right together (or top and bottom) stretch the element between them. Set by
// name: {.top = 10, .horizontalCenter = 0}.
struct Constraints {
    std::optional<float> left{}, right{}, top{}, bottom{};
    std::optional<float> horizontalCenter{}, verticalCenter{};   // offsets from the parent's centre
};

// How one frame draws: the renderer, the layout scale and where the screen sits on the stage
// (its slide offset), all in stage pixels.
struct DrawContext {
    platform::Graphics& graphics;
    double scale;
    PointF offset;
    float alpha = 1;

    // A layout rectangle on the stage, its corner snapped to whole pixels so pictures stay sharp.
    RectF toStage(RectF layout) const;
};

class Group;

class Component {
public:
    explicit Component(std::string name = {});
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    const std::string& getName() const { return name; }
    void setName(std::string newName) { name = std::move(newName); }
    Group* getParent() const { return parent; }

    // Visibility and states.
    void setVisible(bool shown) { if (visible != shown) markChanged(); visible = shown; }
    bool isVisible() const { return visible; }
    void includeIn(std::vector<std::string> states) { includedStates = std::move(states); }
    bool inState(const std::string& state) const;
    // Own flag and state; ancestors are the caller's business (Screen::isShown walks them).
    bool shownIn(const std::string& state) const { return visible && inState(state); }

    void setEnabled(bool on) { if (enabled != on) markChanged(); enabled = on; enabledChanged(); }
    bool isEnabled() const { return enabled; }
    void setAlpha(float opacity) { if (alpha != opacity) markChanged(); alpha = opacity; }
    float getAlpha() const { return alpha; }

    // Layout.
    Constraints& constraints() { return place; }
    Component& at(float left, float top) { place.left = left; place.top = top; return *this; }
    Component& centred(float dx = 0, float dy = 0) {
        place.horizontalCenter = dx; place.verticalCenter = dy; return *this;
    }
    void setWidth(std::optional<float> width) { explicitWidth = width; markChanged(); }
    void setHeight(std::optional<float> height) { explicitHeight = height; markChanged(); }
    void setSize(float width, float height) { explicitWidth = width; explicitHeight = height; markChanged(); }
    std::optional<float> getExplicitWidth() const { return explicitWidth; }
    std::optional<float> getExplicitHeight() const { return explicitHeight; }
    // The size the element asks for: its explicit size where set, else what it measures.
    PointF preferredSize(const std::string& state);
    // Gives the element its box (layout units, screen coordinates) and lays out its children.
    void arrange(RectF box, const std::string& state);
    RectF getBounds() const { return bounds; }

    // Drawing: does nothing unless shown in the state; then the element and its children.
    virtual void draw(DrawContext& context, const std::string& state);

    // Pointer. The element under a point that takes the pointer, topmost first, or nullptr.
    virtual Component* hitTest(PointF point, const std::string& state);
    bool takesPointer() const { return onPress || onClick || capturesPointer(); }
    // Something a player presses (a button, a check box, a picture that acts on a click), whose
    // hit area the screen grows to a thumb's size; not a panel that only keeps presses from what
    // lies beneath it, nor a surface that takes the pointer itself (a hosted play).
    virtual bool isTarget() const { return onClick != nullptr; }
    // Keyboard use: an element the focus mark can move to (buttons, check boxes) while it is
    // shown and enabled. Return or Space presses it as a tap would.
    virtual bool focusable() const { return false; }
    // The mouse pointer rests over the element with no button held (never for touch).
    virtual void setHovered(bool /*over*/) {}
    // Called by the screen: down on this element, moves and the release while it holds the
    // pointer (inside says whether the pointer is over it). A disabled element takes the pointer
    // but does nothing with it.
    virtual void pointerDown(PointF point);
    virtual void pointerMove(PointF point, bool inside);
    virtual void pointerUp(PointF point, bool inside);
    virtual void pointerCancel() {}

    // Handlers a screen attaches: onPress acts when the pointer goes down, onClick when it goes up
    // again over the element. Either may change the screen or leave it.
    std::function<void()> onPress;
    std::function<void()> onClick;

    // Whether the element's look moves by itself from one frame to the next (a spinning wheel),
    // so the loop must keep drawing while it is shown.
    virtual bool animates() const { return false; }
    // Anything that changes how the element looks (its state, text, picture, size, visibility)
    // marks its tree, so a loop that draws only on change draws the screen once more. The mark
    // lies on the tree's root, which takes it.
    void markChanged();
    bool takeChangeMark();

    // What a script or test reads from an element.
    virtual std::string describeText() const { return {}; }
    virtual std::optional<bool> describeChecked() const { return std::nullopt; }

protected:
    virtual PointF measure(const std::string& /*state*/) { return {0, 0}; }
    virtual void arrangeChildren(const std::string& /*state*/) {}
    virtual void drawSelf(DrawContext& /*context*/) {}
    virtual bool capturesPointer() const { return false; }
    virtual void enabledChanged() {}

private:
    friend class Group;
    std::string name;
    Group* parent = nullptr;
    std::vector<std::string> includedStates;
    bool visible = true;
    bool enabled = true;
    bool changeMark = false;                  // on a root: something below changed since taken
    float alpha = 1;
    Constraints place;
    std::optional<float> explicitWidth, explicitHeight;
    RectF bounds;
};

} // namespace ui
