// Floor: a ledge of the level: a static box body with its picture. Made by PlayState from each
// record of the level's floors list; owned by PlayState.
#pragma once
#include "scene/Body.h"
#include "scene/TileBlock.h"

#include <string>

namespace play {

struct PlayContext;

class Floor : public scene::TileBlock {
public:
    // px, angle in radians; img "" for an invisible ledge, imgw × imgh its frame size.
    Floor(PlayContext& play, double x, double y, double width, double height, double angle, const std::string& img,
          int imgw, int imgh);

    b2Body* body() const { return floorBody.get(); }

private:
    scene::Body floorBody;
};

} // namespace play
