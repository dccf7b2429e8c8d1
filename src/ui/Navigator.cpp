/*
 * Runs the change from one screen to the next. push and pop alter the stack of factories, then
 * show makes the new top screen and either starts a slide or finishes at once. finishSlide
 * activates the new screen, and update later ends timed slides and destroys what has left. Screens
 * pass through discarded because the one being replaced may still be running the handler that
 * asked for the change.
 */
#include "ui/Navigator.h"

#include "platform/Contract.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace ui {

Navigator::~Navigator() {
    // Screens may refer to each other's services through their owner; drop the top one last.
    discarded.clear();
    leaving.reset();
    top.reset();
}

void Navigator::push(ScreenFactory factory, Transition transition) {
    stack.push_back(std::move(factory));
    show(transition);
}

void Navigator::pop(Transition transition) {
    if (stack.size() <= 1) return;
    stack.pop_back();
    show(transition);
}

void Navigator::show(Transition transition) {
    // A slide still running ends at once; its screen is covered before it was ever activated.
    if (leaving) discarded.push_back(std::move(leaving));
    if (top) {
        if (transition.instant()) discarded.push_back(std::move(top));
        else leaving = std::move(top);
    }
    top = stack.back()();
    QUILLABY_EXPECT(top != nullptr, "a screen's factory makes a screen");
    topActivated = false;
    slide = transition;
    slideStartMs = clock.nowMs();
    if (!leaving) finishSlide();
}

bool Navigator::takeChanged() {
    // The screen's mark is taken before the test below, as short-circuiting there would leave it
    // set for the next call.
    const bool screenChanged = top && top->takeChanged();
    return std::exchange(shownChanged, false) || screenChanged;
}

void Navigator::finishSlide() {
    shownChanged = true;
    if (leaving) discarded.push_back(std::move(leaving));
    if (top && !topActivated) {
        // Set before activate runs: a push or pop inside it resets the flag for another screen,
        // and setting it afterwards would wrongly mark that one as activated.
        topActivated = true;
        ++activationCount;
        Screen* activated = top.get();
        activated->activate();   // may push or pop again
    }
}

bool Navigator::animating() const { return sliding() || (top && top->animating()); }

void Navigator::update() {
    if (leaving && clock.nowMs() - slideStartMs >= slide.durationMs) finishSlide();
    // Cleared after finishSlide, so a screen that replaces itself while activating lives until its
    // activate has returned.
    discarded.clear();
    if (top && topActivated) top->update();
}

void Navigator::draw(platform::Graphics& graphics) {
    if (!top) return;
    if (!leaving) {
        top->draw(graphics, {0, 0});
        return;
    }
    const double t = std::clamp((clock.nowMs() - slideStartMs) / std::max(1, slide.durationMs), 0.0, 1.0);
    const double eased = 0.5 - 0.5 * std::cos(std::numbers::pi * t);
    const float width = float(graphics.width());
    const float sign = slide.direction == Transition::Direction::Right ? 1.0f : -1.0f;
    // Halfway through a 480 pixel slide to the left, moved is 240: the old screen sits at -240 and
    // the new one at 240, edge to edge.
    const float moved = float(std::round(width * eased));
    leaving->draw(graphics, {sign * moved, 0});
    top->draw(graphics, {sign * (moved - width), 0});
}

void Navigator::onPointer(const platform::PointerEvent& event) {
    if (top && topActivated && !leaving) top->onPointer(event);
}

void Navigator::onBackKey() {
    if (top && topActivated && !leaving) top->onBackKey();
}

void Navigator::onKey(const std::string& keyName) {
    if (top && topActivated && !leaving) top->onKey(keyName);
}

void Navigator::onFocus(bool gained) {
    // Unlike pointer and key input, focus changes also reach a screen that is still sliding in.
    if (top) top->onFocus(gained);
}

} // namespace ui
