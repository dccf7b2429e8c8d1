/*
 * Fixes a static triangle in the world with its apex at the body's origin, then hangs a matching
 * picture from the same point.
 */
#include "play/pieces/Base.h"

#include "play/pieces/PiecePictures.h"
#include "play/PlayContext.h"

#include <box2d/b2_fixture.h>

namespace play {

Base::Base(PlayContext& play, double x, double y, double baseHeight) : TileBlock(x, y, 100, baseHeight) {
    b2BodyDef definition;
    definition.type = b2_staticBody;
    definition.position = scene::toMetres(scene::Vec2{x, y});
    baseBody = scene::Body(play.world, definition);
    b2PolygonShape triangle = polygonShape({{0, 0}, {50, baseHeight}, {-50, baseHeight}});
    b2FixtureDef fixture;
    fixture.shape = &triangle;
    fixture.density = 0;
    baseBody->CreateFixture(&fixture);
    // Only a height of exactly 50 gets the low picture; any other height gets the upright one,
    // whose frame size stays 72 by 84.
    if (baseHeight == 50) {
        loadGraphic(play.assets, piecePicture(play, "Base/BaseImg"), 109, 47);
    } else {
        loadGraphic(play.assets, piecePicture(play, "Base/UprightTriangle"), 72, 84);
    }
    // Centred below the apex.
    offset = {frameWidth() / 2, 0};
}

} // namespace play
