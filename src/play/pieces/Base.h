// Base: the triangular support of a seesaw, a static block whose body is a triangle hanging from
// its apex, the seesaw's pivot, 100 px wide at its foot. Made and owned by its Seesaw; PlayState
// draws it before the seesaw.
#pragma once
#include "scene/Body.h"
#include "scene/TileBlock.h"

namespace play {

struct PlayContext;

class Base : public scene::TileBlock {
public:
    // (x, y): the apex, px; height: from the apex down to the foot, px.
    Base(PlayContext& play, double x = 0, double y = 0, double height = 50);

    b2Body* getBody() const { return baseBody.get(); }

private:
    scene::Body baseBody;
};

} // namespace play
