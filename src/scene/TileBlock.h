// TileBlock: a block of scenery: a sprite that starts as a transparent box of a given size and
// never moves by itself, so its group does not update it (set `active` for one that animates).
// Loading a picture sizes the box to the frame, as for any sprite; pieces set width and height
// back where they need the block's own size.
#pragma once
#include "scene/Sprite.h"

namespace scene {

class TileBlock : public Sprite {
public:
    TileBlock(double x, double y, double blockWidth, double blockHeight) : Sprite(x, y) {
        width = blockWidth;
        height = blockHeight;
        active = false;
    }
};

} // namespace scene
