/*
 * Turns pointer, hover and enable events into one look, passing each through setLook so that
 * lookChanged runs only on a real change. The held flag spans a press from down to release, and
 * moves and releases without it are ignored.
 */
#include "ui/Button.h"

namespace ui {

void Button::setLook(Look now) {
    if (now == look) return;
    look = now;
    lookChanged(now);
    markChanged();
}

void Button::pointerDown(PointF point) {
    if (!isEnabled()) return;
    held = true;
    setLook(Look::Down);
    Component::pointerDown(point);   // may disable the button or give it another skin
}

void Button::pointerMove(PointF, bool inside) {
    if (held) setLook(inside ? Look::Down : Look::Up);
}

void Button::pointerUp(PointF point, bool inside) {
    if (!held) return;
    held = false;
    setLook(isEnabled() ? Look::Up : Look::Disabled);
    // The handler runs last, so a change it makes to the button is not overwritten here.
    Component::pointerUp(point, inside);
}

void Button::pointerCancel() {
    held = false;
    setLook(isEnabled() ? Look::Up : Look::Disabled);
}

void Button::setHovered(bool over) {
    if (held || !isEnabled()) return;
    setLook(over ? Look::Over : Look::Up);
}

void Button::enabledChanged() {
    // Ending the press here means that a button disabled by its own onPress does not go on to
    // click on release.
    held = false;
    setLook(isEnabled() ? Look::Up : Look::Disabled);
}

} // namespace ui
