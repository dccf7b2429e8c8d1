/*
 * Makes a ledge's picture and static body. The picture is loaded first, because the body is then
 * sized and centred from the block's width and height as they stand after loading.
 */
#include "play/pieces/Floor.h"

#include "play/PlayContext.h"
#include "scene/Units.h"

#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <numbers>

namespace play {
namespace {

constexpr double pi = std::numbers::pi;

// Level 3's ledges shift their pictures by their slant.
scene::Vec2 levelThreeOffset(double angle, double width, int imgh) {
    // For a picture 64 px high this shifts by 22 px.
    if (angle == 0) return {0, imgh / 2.0 - 10};
    if (angle == pi / 2) return {-width / 2 + 30, imgh / 2.0 - 15};
    if (angle == pi / 4) return {-40, imgh / 2.0 - 30};
    if (angle == -pi / 8) return {40, imgh / 2.0 - 30};
    return {0, 0};
}

} // namespace

Floor::Floor(PlayContext& play, double x, double y, double blockWidth, double blockHeight, double angle,
             const std::string& img, int imgw, int imgh)
    : TileBlock(x, y, blockWidth, blockHeight) {
    if (!img.empty()) {
        loadGraphic(play.assets, img, imgw, imgh);
        if (play.level == 3) {
            offset = levelThreeOffset(angle, blockWidth, imgh);
            // Restores the record's width, so the body below follows it and not the picture.
            width = blockWidth;
        } else {
            offset = {0, imgh / 2.0 - 15};
        }
        height = blockHeight;
    }
    b2BodyDef definition;
    definition.type = b2_staticBody;
    definition.position = scene::toMetres(scene::Vec2{x + width / 2, y + height / 2});
    floorBody = scene::Body(play.world, definition);
    // Half-height H: the box is twice the block's height, centred on the body.
    b2PolygonShape box;
    // A 30 px block at y 295 is centred on 310 and solid from 280 to 340 when level.
    box.SetAsBox(static_cast<float>(scene::toMetres(width / 2)), static_cast<float>(scene::toMetres(height)),
                 b2Vec2(0, 0), static_cast<float>(angle));
    b2FixtureDef fixture;
    fixture.shape = &box;
    fixture.density = 0;
    floorBody->CreateFixture(&fixture);
    // The slant is in the shape, not the body, so this is 0 and the picture is not turned by it.
    this->angle = scene::toDegrees(floorBody->GetAngle());
}

} // namespace play
