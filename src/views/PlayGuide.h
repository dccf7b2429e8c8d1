// PlayGuide: what the game screen draws over a running play for a player new to the level: an
// arrow at the stage's edge pointing on along the way while the goal is off the stage, the reach
// of each hole near the nut drawn faintly before it is pressed (the ring level 1's first note
// explains), and the counter on a backing plate, readable over every background and moved up to
// the top edge while the goal is under its place. Drawing only: it reads the play and changes nothing in
// it. Owned by the play's wrapper on the game screen; main thread only.
#pragma once
#include "platform/Graphics.h"
#include "play/Route.h"
#include "scene/Geometry.h"

#include <map>
#include <string>
#include <vector>

namespace play {
class Game;
class PlayState;
}
namespace scene {
class Canvas;
}

namespace views {

class PlayGuide {
public:
    // Over the frame the game has just drawn, in stage pixels.
    void draw(platform::Graphics& graphics, play::Game& game);
    // The arrow's way (a unit vector; zero for none) for a nut at `nut` (world px): towards the
    // point a look ahead along the level's route, else straight at the goal; never back along the
    // way it came, nor back up to the route after the nut has dropped below it.
    static scene::Vec2 wayOn(const play::Route& route, scene::Vec2 nut, scene::Vec2 goal);
    static constexpr double dropBelow = 40;   // world px under the route's nearest point: the nut has dropped
    // The level's cards (level 1's notes) as `canvas` shows them, in stage pixels: what a guide
    // drawn over the play keeps clear of.
    static std::vector<platform::RectF> cardsOnStage(const scene::Canvas& canvas, play::PlayState& state);

    // Only the counter's plate, while the level is shown before its play starts.
    void drawCounterOnly(platform::Graphics& graphics, play::Game& game);

private:
    void drawCounter(platform::Graphics& graphics, play::Game& game, double viewScale);

    platform::FontPtr counterFont;
    // The counter's characters, each a picture of its own: every figure is set in a cell as wide
    // as the widest, so the counter keeps its width while the time runs (the font's figures are
    // proportional).
    std::map<char, platform::ImagePtr> counterGlyphs;
    float figureCell = 0;                     // picture pixels
    const platform::Image* glyph(platform::Graphics& graphics, char c);
    float advance(platform::Graphics& graphics, char c, const platform::Image* picture) const;
};

} // namespace views
