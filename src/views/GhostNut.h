// GhostNut: the ghost's nut as the player sees it, drawn over the player's play through the
// player's own camera at the ghost world's nut: a pale, see-through octagon made from the ghost
// nut body's own outline, turned with it, and the nut's two eyes, moving between its last two
// updates as the play's own sprites do. Pictures made here rather than the nut's own turned: the
// software renderer turns a picture at some 40 times the cost of an upright copy, so the octagon
// is made once for each of `turns` steps of its 45 degree symmetry and copied upright, and the
// round eyes are upright copies too. Drawing only: it reads the ghost and changes nothing. Owned
// by the play's wrapper on the game screen; main thread only. A ghost off the stage is marked at
// the stage's edge, where it is; when the ghost's play ends, a line says so for a few seconds.
#pragma once
#include "platform/Graphics.h"
#include "play/Ghost.h"
#include "scene/Geometry.h"
#include "scene/Sprite.h"

#include <array>
#include <string>
#include <vector>

namespace play {
class Game;
}

namespace views {

class GhostNut {
public:
    static constexpr platform::Color fill = platform::Color::rgb(0xD8ECFF, 130);
    static constexpr platform::Color ink = platform::Color::rgb(0x2B3A2A, 170);   // the art's outline colour
    static constexpr int turns = 16;          // pictures over 45 degrees: under 1.5 degrees off
    static constexpr int finishUpdates = 120; // how long the ghost's finish is said (4 s)

    // What the race shows when the ghost's play ends: "Ghost home: 31.24 s", "Ghost home: 12 touches"
    // or "The ghost's nut broke".
    static std::string finishLine(const play::Ghost::Finish& finish, int nutType);

    // Over the frame the game has just drawn, in stage pixels; nothing without a ghost, before its
    // nut has come in, or once it has broken.
    void draw(platform::Graphics& graphics, play::Game& game);
    bool shown() const { return wasShown; }
    // The last frame marked the ghost at the stage's edge (it was off the stage).
    bool marked() const { return wasMarked; }
    // The finish line the last frame showed; empty for none.
    const std::string& saying() const { return said; }
    // Where the last frame drew the ghost nut's centre (world px).
    scene::Vec2 drawnCentre() const { return pose.drawnCorner(); }

private:
    void make(platform::Graphics& graphics, const std::vector<scene::Vec2>& shape, double scale);
    void mark(platform::Graphics& graphics, platform::PointF ghost, const platform::Image& octagon, double density);
    void sayFinish(platform::Graphics& graphics, play::Game& game);

    scene::Sprite pose;                       // no picture: only the pose between two updates
    double madeScale = 0;                     // stage px per world px the pictures were made at
    std::array<platform::ImagePtr, turns> octagons;
    platform::ImagePtr eye;
    bool wasShown = false;
    bool wasMarked = false;
    std::string said;
    platform::FontPtr font;
    std::string lineMade;                     // the text `linePicture` shows
    platform::ImagePtr linePicture;
};

} // namespace views
