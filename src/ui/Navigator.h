// Navigator: the stack of screens. Only the top screen exists; a covered screen is destroyed and
// its factory (holding the data it was pushed with) makes it anew when it comes back. While a
// slide runs both screens are drawn and pointer and back-key input is held back; the new screen
// is activated when its slide ends. Screens that leave are destroyed on the next update, never
// inside the handler that made them leave.
#pragma once
#include "platform/Clock.h"
#include "ui/Screen.h"
#include "ui/Transition.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

using ScreenFactory = std::function<std::unique_ptr<Screen>()>;

class Navigator {
public:
    explicit Navigator(const platform::Clock& clock) : clock(clock) {}
    ~Navigator();

    void push(ScreenFactory factory, Transition transition = Transition::slideLeft());
    // Back to the screen below, made anew; does nothing on the last screen.
    void pop(Transition transition = Transition::slideRight());

    Screen* current() { return top.get(); }
    const Screen* current() const { return top.get(); }
    std::size_t depth() const { return stack.size(); }
    bool sliding() const { return leaving != nullptr; }
    // A slide under way, or a current screen that animates: the next frame differs by itself.
    bool animating() const;
    // Whether what it shows changed since the last call with no slide to show it: a slide's end
    // (its last step, the new screen's activation), another screen shown at once, or an element
    // of the current screen.
    bool takeChanged();
    // Screens activated so far, for tests of "exactly one screen became current".
    std::size_t activations() const { return activationCount; }

    // Ends a slide whose time is up, destroys screens that have left, then updates the current one.
    void update();
    void draw(platform::Graphics& graphics);
    void onPointer(const platform::PointerEvent& event);
    void onBackKey();
    void onKey(const std::string& keyName);
    void onFocus(bool gained);

private:
    void show(Transition transition);
    void finishSlide();

    const platform::Clock& clock;
    std::vector<ScreenFactory> stack;
    std::unique_ptr<Screen> top;
    std::unique_ptr<Screen> leaving;           // drawn beside top while the slide runs
    std::vector<std::unique_ptr<Screen>> discarded;
    Transition slide;
    double slideStartMs = 0;
    bool topActivated = false;
    bool shownChanged = false;
    std::size_t activationCount = 0;
};

} // namespace ui
