// BrokenNut: a loose piece that takes the nut's place at the end of a play: a shell half ("left",
// "right") of a broken Touchy nut, or the "hat" left of an exploded Bomb nut. Made only by the Nut,
// which owns it; a dynamic half-hexagon body with no tag.
#pragma once
#include "scene/Body.h"
#include "scene/Sprite.h"

#include <string>

namespace play {

struct PlayContext;

class BrokenNut : public scene::Sprite {
public:
    // (x, y): the corner of the nut's sprite when it broke, px.
    BrokenNut(PlayContext& play, double x = 0, double y = 0, std::string side = "left");

    const std::string& getSide() const { return side; }
    b2Body* body() const { return nutBody.get(); }

    // Places the sprite from the body, turned a quarter further than the body.
    void update(scene::Engine& engine) override;

private:
    scene::Body nutBody;
    std::string side;
};

} // namespace play
