// Input and application events as the runtime delivers them to the application.
#pragma once
#include <string>

namespace platform {

// One pointer: the mouse, or the first finger on a touch screen. Positions in stage pixels.
struct PointerEvent {
    enum class Phase { Down, Move, Up } phase;
    float x = 0;
    float y = 0;
};

// What the application receives from the loop, in order, on the main thread.
class AppDelegate {
public:
    virtual ~AppDelegate() = default;
    virtual void onPointer(const PointerEvent&) {}
    virtual void onBackKey() {}                     // Escape, or Android's back key
    virtual void onFocus(bool /*gained*/) {}
    virtual void onBackground(bool /*entered*/) {}
    virtual void onInvoke(const std::string& /*address*/) {}
    // Other keys, by SDL's key name ("F2", "Tab", "Return"); Tab with Shift held is "Shift+Tab".
    virtual void onKey(const std::string& /*keyName*/) {}
    // Once per turn of the loop, after events, due timers and completions.
    virtual void update() = 0;
    virtual void draw(class Graphics& graphics) = 0;
    // Whether the next frame may differ from the last even when no event, timer or completion
    // arrives: a slide under way, a play running, a film playing, anything drawn from the clock.
    // While it is false and nothing arrives, a loop on the real clock draws nothing and sleeps.
    virtual bool animating() const { return true; }
    // Whether something it shows changed since the last call without an event, timer or
    // completion of the loop's (a screen activated, a label's new text): the loop draws once more.
    virtual bool takeChanged() { return false; }
    // Whether the stage must keep its size for now (a play under way belongs to the stage it began
    // on): a new size the screen offers waits until this is false, the stage drawn scaled meanwhile.
    virtual bool keepsStage() const { return false; }
    virtual bool wantsQuit() const { return false; }
};

} // namespace platform
