/*
 * Turns a block's corner and size into a static trapezium body, choosing outline and picture by
 * the kind of piece, and gives a plain piece its hole. Everything is settled in the constructor:
 * the body never moves, so there is no update to keep the sprite in step.
 */
#include "play/pieces/Trapezium.h"

#include "play/pieces/PiecePictures.h"
#include "play/PlayContext.h"
#include "scene/Units.h"

#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

namespace play {

Trapezium::Trapezium(PlayContext& play, double x, double y, double width, double height, double topEdge,
                     double angle, std::string side)
    : Wedge(x, y, width, height), isEnd(std::move(side)), top(topEdge) {
    b2BodyDef definition;
    definition.type = b2_staticBody;
    // The base lies at the block's half height, not its bottom: a block at y = 100 with height 69
    // has its base at 134.5 and its top edge at 65.5.
    definition.position = scene::toMetres(scene::Vec2{x + width / 2, y + height / 2});

    // An end piece's slope reaches 20 px further out, so that its base ends where a row begins.
    const double b = isEnd.empty() ? width / 2 : width / 2 + 20;
    const double t = top / 2;
    std::vector<scene::Vec2> outline;
    // `isEnd` is tested, not `side`, which has been moved from. Outlines are in px about the
    // body's position, with negative y upwards.
    if (isEnd == "left") {
        outline = {{0, 0}, {0, -height}, {t, -height}, {b, 0}};
    } else if (isEnd == "right") {
        outline = {{-b, 0}, {-t, -height}, {0, -height}, {0, 0}};
    } else {
        outline = {{-b, 0}, {-t, -height}, {t, -height}, {b, 0}};
    }

    if (isEnd.empty()) {
        loadGraphic(play.assets, piecePicture(play, "Trapezium/SmallTrap"), 157, 69);
        offset = angle != 0 ? scene::Vec2{13, 36.5} : scene::Vec2{0, 34.5};
    } else if (isEnd == "left") {
        loadGraphic(play.assets, piecePicture(play, "Trapezium/EndLTrap"), 100, 68);
        offset = {-73, 34};
    }

    trapBody = scene::Body(play.world, definition);
    // The turn is about the body's position, which for a plain piece is the middle of its base.
    // The hole below is placed without regard to it.
    if (angle != 0) trapBody->SetTransform(trapBody->GetPosition(), static_cast<float>(angle));
    b2PolygonShape shape = polygonShape(outline);
    b2FixtureDef fixture;
    fixture.shape = &shape;
    fixture.density = 0;
    trapBody->CreateFixture(&fixture);

    // 69 px above the block: the height of the plain picture, whatever the trapezium's own height.
    if (isEnd.empty()) hole = std::make_unique<Hole>(play, x, y - 69);
    if (angle != 0) {
        // `this->` is needed because the parameter, in radians, hides the sprite's angle in
        // degrees.
        this->angle = scene::toDegrees(trapBody->GetAngle());
        smoothing = true;
    }
}

} // namespace play
