// PlayGuide: what the game screen draws over a running play for a player new to the level: an
// arrow at the stage's edge pointing towards the goal while the goal is off the stage, the reach
// of each hole near the nut drawn faintly before it is pressed, and a backing plate that keeps the
// counter readable over every background. Drawing only: it reads the play and changes nothing in
// it. Owned by the play's wrapper on the game screen; main thread only.
#pragma once
#include "platform/Graphics.h"

#include <map>
#include <string>

namespace play {
class Game;
}

namespace views {

class PlayGuide {
public:
    // Over the frame the game has just drawn, in stage pixels.
    void draw(platform::Graphics& graphics, play::Game& game);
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
