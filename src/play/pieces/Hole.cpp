#include "play/pieces/Hole.h"

#include "play/PlayContext.h"
#include "scene/Engine.h"
#include "scene/Units.h"
#include "scene/PlayMath.h"

#include <cmath>

namespace play {

Hole::Hole(PlayContext& play, double centreX, double centreY) : Sprite(centreX, centreY), play(play) {
    loadGraphic(play.assets, "play/HoleImg", 200, 200, 2);
    offset = {100, 100};
    width = 40;
    height = 40;
}

Hole::~Hole() = default;

void Hole::update(scene::Engine& engine) {
    const scene::Pointer& input = engine.pointer();
    // Nothing to do for a closed hole while no press begins: most holes in most updates.
    if (closed && !input.justPressed()) return;
    scene::Vec2 pointer = engine.pointerWorld();
    double dx = scene::toMetres(pointer.x - x);
    double dy = scene::toMetres(pointer.y - y);
    dist = std::sqrt(dx * dx + dy * dy);
    // Straight on the centre the direction is undefined; level is as good as any.
    mouseAng = dist > 0 ? scene::math::asin(dy / dist) : 0;

    if (input.justPressed() && dist < scene::toMetres(innerRad)) {
        closed = false;
        engine.camera().stopFollowing();
        contact = std::make_unique<Finger>(play, pointer.x, pointer.y);
        setFrame(1);
    } else if (input.justReleased() && !closed) {
        if (contact) contact->closeContact();
        contact.reset();
        setFrame(0);
        closed = true;
    } else if (input.pressed() && contact && contact->getFixtures()) {
        contact->updateContact(x, y, dist, mouseAng);
    }
    Sprite::update(engine);
    if (contact) contact->update(engine);
}

void Hole::draw(scene::Canvas& canvas) {
    Sprite::draw(canvas);
    if (contact && contact->visible) contact->draw(canvas);
}

} // namespace play
