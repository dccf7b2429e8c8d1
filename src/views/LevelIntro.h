// LevelIntro: the look over a level before its play starts, so a new player sees where the nut is
// to go: the view rests on the goal, then travels up to the nut's start. The play is held paused
// meanwhile (its clock starts when the look ends) and only the frame's view moves: nothing
// simulated changes. Owned by the play's wrapper on the game screen; main thread only (checked).
#pragma once
#include "platform/Clock.h"
#include "scene/Geometry.h"

namespace play {
class Game;
}

namespace views {

class LevelIntro {
public:
    static constexpr platform::Micros restMicros = 500'000;      // on the goal
    static constexpr platform::Micros travelMicros = 1'700'000;  // from the goal to the start

    // Creates the game's play, holds it paused and shows its goal; `now` is the clock's reading.
    LevelIntro(play::Game& game, platform::Micros now);

    bool running() const { return !over; }
    // Moves the view on to `now`; time while `held` (the host paused the game) does not count.
    // At the end the play is let go, unless held: then the host's resume lets it go.
    void advance(platform::Micros now, bool held);
    // Ends the look at once (a press, a restart), leaving the play paused if `held`.
    void finish(bool held);

private:
    play::Game& game;
    scene::Vec2 goalScroll, startScroll;
    platform::Micros last;
    platform::Micros elapsed = 0;
    bool over = false;
};

} // namespace views
