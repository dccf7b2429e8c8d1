#include "views/GhostNut.h"

#include "play/Game.h"
#include "play/Ghost.h"
#include "play/pieces/Nut.h"
#include "scene/Canvas.h"
#include "scene/Engine.h"

namespace views {

void GhostNut::draw(platform::Graphics& graphics, play::Game& game) {
    wasShown = false;
    play::Ghost* ghost = game.ghost();
    const play::Nut* nut = ghost ? ghost->nut() : nullptr;
    if (!nut || nut->isDead() || (ghost->finish() && !ghost->finish()->won)) return;
    scene::Engine& engine = game.engine();
    // The ghost runs without pictures: its nut's picture comes from the player's own assets.
    if (loaded != nut->pictureName()) {
        picture.loadGraphic(engine.assets(), nut->pictureName(), int(nut->frameWidth()), int(nut->frameHeight()),
                            nut->frameCount());
        picture.tint = look;
        loaded = nut->pictureName();
    }
    picture.x = nut->x;
    picture.y = nut->y;
    picture.angle = nut->angle;
    picture.offset = nut->offset;
    picture.width = nut->width;
    picture.height = nut->height;
    picture.setFrame(nut->frame());
    scene::Canvas canvas(graphics, engine.shownCamera(), engine.viewScale());
    canvas.setMoment(ghost->updateNumber(), engine.drawBlend());
    picture.draw(canvas);
    wasShown = true;
}

} // namespace views
