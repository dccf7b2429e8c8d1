// Trapezium: a trapezium wedge, a block of scenery whose static body stands on the block's vertical
// middle line with its top edge `height` above it. A plain one carries one hole above its left edge;
// an end piece ("left" or "right") has a vertical wall at the block's centre line and no hole.
// Made by ALevel's generators; the level owns it, and it owns its body and hole.
#pragma once
#include "play/pieces/Hole.h"
#include "play/pieces/Wedge.h"
#include "scene/Body.h"

#include <memory>
#include <string>

namespace play {

struct PlayContext;

class Trapezium : public Wedge {
public:
    // Block corner and size in px; top: length of the top edge, px; angle in radians;
    // side "" for a plain trapezium, "left" or "right" for an end piece.
    Trapezium(PlayContext& play, double x, double y, double width, double height, double top, double angle = 0,
              std::string side = "");

    Hole* getHole() override { return hole.get(); }
    b2Body* body() const { return trapBody.get(); }
    const std::string& getIsEnd() const { return isEnd; }
    double getTop() const { return top; }

private:
    std::string isEnd;
    double top;                               // px
    scene::Body trapBody;
    std::unique_ptr<Hole> hole;
};

} // namespace play
