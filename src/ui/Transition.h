// Transition: how the navigator changes screens. A slide moves both screens together across the
// stage, the new one coming in from the right when going left (forward) and from the left when
// going right (back); a duration of 0 or no direction swaps them at once.
#pragma once

namespace ui {

struct Transition {
    enum class Direction { Left, Right, None };
    int durationMs = 250;
    Direction direction = Direction::Left;

    static Transition slideLeft(int ms = 250) { return {ms, Direction::Left}; }
    static Transition slideRight(int ms = 250) { return {ms, Direction::Right}; }
    static Transition none() { return {0, Direction::None}; }
    bool instant() const { return durationMs <= 0 || direction == Direction::None; }
};

} // namespace ui
