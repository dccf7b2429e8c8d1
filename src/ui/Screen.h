// Screen: one screen of the game, shown by the Navigator. It owns its layout (a tree of elements
// under root()), has named states that decide which elements show, and receives activation,
// back-key, focus and pointer events. A screen that is covered by another is destroyed, and made
// anew from its push data when it becomes current again.
#pragma once
#include "platform/Events.h"
#include "ui/Context.h"
#include "ui/Group.h"

#include <string>
#include <vector>

namespace ui {

class Screen {
public:
    Screen(const Context& context, std::string viewName, std::string initialState = {});
    virtual ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    const std::string& viewName() const { return name; }
    const Context& context() const { return ui; }
    Group& root() { return layoutRoot; }

    const std::string& getState() const { return state; }
    void setState(const std::string& newState);

    // Elements by name, depth first in drawing order; nullptr when there is none.
    Component* find(const std::string& elementName);
    template <typename T>
    T* findAs(const std::string& elementName) { return dynamic_cast<T*>(find(elementName)); }
    // The names of the elements shown now, in drawing order.
    std::vector<std::string> names();
    // Shown in the current state, with every ancestor shown too.
    bool isShown(const Component& element);
    // The element's centre in stage pixels, after laying the screen out.
    PointF stageCentre(Component& element);
    // Where a press lands on a target (Component::isTarget), layout units: its box grown about
    // its centre to at least the platform's minimumTarget() a side, kept edgeMargin() inside the
    // stage. A press outside every box goes to the target whose hit area holds it and whose box
    // is nearest, among those drawn above whatever the press would otherwise land on.
    RectF hitArea(const Component& element) const;
    // The element a press at `point` (layout units) goes to, or nullptr.
    Component* pressTarget(PointF point);
    // The targets shown now, in drawing order, each with the targets inside it as its parts.
    std::vector<Component*> targets();

    // Called by the navigator.
    virtual void activate() {}                 // has become the current screen
    virtual void update() {}                   // once per turn of the loop while current
    virtual void onBackKey() {}                // the platform's own back action is always prevented
    virtual void onFocus(bool /*gained*/) {}   // the application gained or lost the focus
    // Whether the screen's next frame may differ from its last with no input, timer or completion
    // arriving: then the loop keeps drawing; otherwise it sleeps. The default: an element shown
    // now animates (a busy wheel). A screen whose picture moves by itself (a running play, a
    // playing film) says so here.
    virtual bool animating() const;
    // Whether the screen holds something made for the stage's present size (a play, a film) and
    // the stage must keep it while the screen is shown; every other screen lays out on a new one.
    virtual bool keepsStage() const { return false; }
    // Whether an element's look changed since the last call (see Component::markChanged).
    virtual bool takeChanged() { return layoutRoot.takeChangeMark(); }
    void onPointer(const platform::PointerEvent& event);   // stage pixels
    // Keyboard use, by key name: Tab and Shift+Tab move the focus mark to the next or previous
    // focusable element in drawing order, the arrows to the nearest one that way, Return, Space
    // and Keypad Enter press the marked one as a tap would. Returns whether the key was used.
    bool onKey(const std::string& keyName);
    // The element the focus mark is on, and whether the mark shows (keyboard use shows it, the
    // pointer going down hides it).
    Component* focusedElement();
    bool focusShown() const { return showFocus; }
    void draw(platform::Graphics& graphics, PointF offset);
    void layout();

protected:
    virtual void stateEntered(const std::string& /*state*/) {}
    // Drawn before the layout, in stage pixels: a screen's own backdrop, or a hosted game.
    virtual void drawUnder(DrawContext& /*context*/) {}

private:
    bool holds(const Component& element);

    const Context& ui;
    std::string name;
    std::string state;
    Group layoutRoot;
    std::vector<Component*> focusables();
    void moveFocus(const std::string& keyName);
    void pressFocused();
    void setHover(Component* over);
    Component* captured = nullptr;            // the element the pointer went down on
    Component* focused = nullptr;             // the keyboard's focus mark
    Component* hovered = nullptr;             // under the mouse pointer, nothing held
    bool showFocus = false;
    bool pressing = false;                    // between the pointer's down and its up
};

} // namespace ui
