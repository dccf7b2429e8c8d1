/*
 * Builds a fixed triangular wedge: a static body with one polygon, a hole near it if it is a plain
 * piece, and a picture if one is named. The constructor does everything in order: it chooses the
 * outline from the side, turns the finished body, works out the hole's place from the block's
 * corner and the angle, and last fits the picture over the body.
 */
#include "play/pieces/Triangle.h"

#include "platform/Contract.h"
#include "play/pieces/PiecePictures.h"
#include "play/PlayContext.h"
#include "scene/Units.h"
#include "scene/PlayMath.h"

#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <cmath>

namespace play {
namespace {

constexpr double margin = 50;                 // px between a slanted triangle and its hole

int whole(double value) { return static_cast<int>(value); }   // toward zero

} // namespace

Triangle::Triangle(PlayContext& play, double x, double y, double width, double height, const std::string& img,
                   int imgw, int imgh, double angle, std::string side, int spacing)
    : Wedge(x, y, width, height), isEnd(std::move(side)), sp(spacing) {
    QUILLABY_EXPECT(isEnd.empty() || isEnd == "left" || isEnd == "right",
                    "a triangle's side is \"\", \"left\" or \"right\"");
    b2BodyDef definition;
    definition.type = b2_staticBody;
    // The body's origin is the foot of the apex line. A block at x 100, y 200, 200 wide and 100
    // high puts a plain triangle's origin at (200, 250), its foot from 100 to 300 and its apex at
    // y 150. A left end has its wall at 100, a right end at 200.
    const double bodyX = isEnd == "left" ? x : x + width / 2;
    definition.position = scene::toMetres(scene::Vec2{bodyX, y + height / 2});
    const double a = width / 2;
    std::vector<scene::Vec2> outline;
    if (isEnd == "left") {
        outline = {{0, 0}, {0, -height}, {a, 0}};
    } else if (isEnd == "right") {
        outline = {{-a, 0}, {0, -height}, {0, 0}};
    } else {
        outline = {{-a, 0}, {0, -height}, {a, 0}};
    }
    triBody = scene::Body(play.world, definition);
    b2PolygonShape shape = polygonShape(outline);
    b2FixtureDef fixture;
    fixture.shape = &shape;
    fixture.density = 0;
    triBody->CreateFixture(&fixture);
    // The turn is about the body's origin, so a plain triangle pivots on the middle of its foot
    // and an end piece on the foot of its wall.
    if (angle != 0) triBody->SetTransform(triBody->GetPosition(), static_cast<float>(angle));

    // End pieces get no hole, so their pointer stays null.
    if (isEnd.empty()) {
        scene::Vec2 at;
        if (angle == 0 && sp != 0) {
            at = {x - sp / 2.0, y - height};                       // in the middle of the gap before it
        } else if (angle == 0) {
            at = {x, y - 3 * height / 4 - margin / 2};
        } else if (angle < 0) {
            // For width 240, height 100 and angle -π/6 this gives x + 155.9 and y - 160.
            at = {x + (3 * width / 4) * scene::math::cos(angle), y - ((3 * width / 4) * scene::math::sin(angle) + 2 * height + margin)};
        } else {
            // For width 240, height 100 and angle π/8 this gives x + 55.4 and y - 173.
            at = {x + (width / 4) * scene::math::cos(angle), y - ((width / 4) * scene::math::sin(angle) + height + margin)};
        }
        hole = std::make_unique<Hole>(play, at.x, at.y);
    }

    if (!img.empty()) {
        // Chosen before the picture resizes the block: from the triangle's own height.
        offset = pictureOffset(imgw, height, angle, isEnd);
        loadGraphic(play.assets, img, imgw, imgh);
        if (angle != 0) {
            // The parameter hides the sprite's own angle, which is in degrees while the body's is
            // in radians.
            this->angle = scene::toDegrees(triBody->GetAngle());
            smoothing = true;
        }
    }
}

// The picture's frame width selects the correction, so a picture of another width gets the plain
// {0, h / 2}, as does a listed width with a side its case does not name. Width 224 at a slant with
// h 100 gives {19, 45}.
scene::Vec2 Triangle::pictureOffset(int imgw, double h, double angle, const std::string& side) {
    switch (imgw) {
    case 196: return {angle == 0 ? -5.0 : -17.0, double(whole(h / 2))};
    case 207: return {-8, double(whole(h / 2 + 5))};
    case 224: return {angle == 0 ? -3.0 : 19.0, double(whole(h / 2 - 5))};
    case 146:
        if (side == "right") return {15, double(whole(h / 2 - 10))};
        break;
    case 620:
        if (side == "right") return {-80, double(whole(h / 2 + 3))};
        break;
    case 631:
        if (side == "left") return {-25, double(whole(h / 2 - 8))};
        break;
    case 406:
        if (side == "left") return {0, double(whole(h / 2 + 8))};
        break;
    default: break;
    }
    return {0, double(whole(h / 2))};
}

} // namespace play
