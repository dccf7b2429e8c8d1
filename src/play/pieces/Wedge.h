// Wedge: what PlayState needs of a piece of the static elements list (a trapezium, a triangle):
// a block of scenery with at most one hole. The level owns the piece, and the piece its hole.
#pragma once
#include "scene/TileBlock.h"

namespace play {

class Hole;

class Wedge : public scene::TileBlock {
public:
    using TileBlock::TileBlock;

    // The wedge's hole; none for an end piece.
    virtual Hole* getHole() = 0;
};

} // namespace play
