// GhostNut: the ghost's nut as the player sees it, translucent and pale, drawn over the player's
// play through the player's own camera at the ghost world's nut position (between its last two
// updates, as the play's own sprites are). Drawing only: it reads the ghost and changes nothing.
// Owned by the play's wrapper on the game screen; main thread only.
#pragma once
#include "platform/Graphics.h"
#include "scene/Sprite.h"

#include <string>

namespace play {
class Game;
}

namespace views {

class GhostNut {
public:
    // Multiplies the nut's picture: a cool, see-through copy that never hides the player's own.
    static constexpr platform::Color look = platform::Color::rgb(0xD8ECFF, 120);

    // Over the frame the game has just drawn, in stage pixels; nothing without a ghost, before its
    // nut has come in, or once it has broken.
    void draw(platform::Graphics& graphics, play::Game& game);
    // Where the last frame drew the ghost nut's corner (world px), for tests.
    const scene::Sprite& sprite() const { return picture; }
    bool shown() const { return wasShown; }

private:
    scene::Sprite picture;
    std::string loaded;                       // the nut picture `picture` holds
    bool wasShown = false;
};

} // namespace views
