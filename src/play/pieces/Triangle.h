// Triangle: a triangle wedge, a block of scenery whose static body is a triangle standing on the
// block's vertical middle (a left end piece: on its left edge) with its apex `height` above it. A
// plain one carries one hole at a place that depends on its slant and its row's spacing; end pieces
// ("left", "right") carry none. Made by ALevel's generators; the level owns it.
#pragma once
#include "play/pieces/Hole.h"
#include "play/pieces/Wedge.h"
#include "scene/Body.h"

#include <memory>
#include <string>

namespace play {

struct PlayContext;

class Triangle : public Wedge {
public:
    // Block corner and size in px; img "" for an invisible wedge, imgw × imgh its frame size;
    // angle in radians; side "", "left" or "right"; spacing: the gap before it in its row, px.
    Triangle(PlayContext& play, double x, double y, double width, double height, const std::string& img = "",
             int imgw = 0, int imgh = 0, double angle = 0, std::string side = "", int spacing = 0);

    Hole* getHole() override { return hole.get(); }
    b2Body* body() const { return triBody.get(); }
    const std::string& getIsEnd() const { return isEnd; }
    int getSp() const { return sp; }

    // The picture offset for a picture `imgw` wide on a triangle of the given height, whole px.
    static scene::Vec2 pictureOffset(int imgw, double height, double angle, const std::string& side);

private:
    std::string isEnd;
    int sp;                                   // px, 0 for none
    scene::Body triBody;
    std::unique_ptr<Hole> hole;
};

} // namespace play
