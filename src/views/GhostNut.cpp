/*
 * Draws the ghost's nut over a frame of the player's play, using pictures painted here pixel by
 * pixel, and puts up a line of text once the ghost's play has ended. Each frame enters through
 * draw, which clears what the last frame reported, lets sayFinish show the text and finds the
 * nut's pose. It has make repaint the pictures when the scale has changed, then either copies
 * octagon and eyes to the stage or has mark point towards a nut outside it. Pictures, font and
 * pose are kept between frames.
 */
#include "views/GhostNut.h"

#include "play/Game.h"
#include "play/Ghost.h"
#include "play/pieces/Nut.h"
#include "scene/Canvas.h"
#include "scene/Assets.h"
#include "scene/Engine.h"
#include "views/Records.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace views {
namespace {

constexpr double eyeRadius = 4.5;             // world px
constexpr double inkWidth = 2;                // world px
constexpr scene::Vec2 eyes[] = {{-11, -6}, {11, -6}};   // about the nut's centre, unturned, px
constexpr double symmetry = std::numbers::pi / 4;
constexpr double markInset = 44;             // stage px per unit of density: the mark from the edge
constexpr platform::Color plate = platform::Color::rgb(0x3A2414, 200);   // the counter's plate
constexpr platform::Color markInk = platform::Color::rgb(0x2B3A2A, 220);
constexpr platform::Color lineColour = platform::Color::rgb(0xD8ECFF);

// Rotates about the origin: a quarter turn takes the eye at (11, -6) to (6, 11).
scene::Vec2 turned(scene::Vec2 local, double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    return {local.x * c - local.y * s, local.x * s + local.y * c};
}

// Packs red into the lowest byte and alpha into the highest. Coverage scales only the alpha, so a
// colour of alpha 130 at coverage 0.5 is stored with 65 and its red, green and blue unchanged.
std::uint32_t pixel(platform::Color colour, double alpha) {
    const auto a = std::uint32_t(std::lround(std::clamp(alpha, 0.0, 1.0) * colour.a));
    return a << 24 | std::uint32_t(colour.b) << 16 | std::uint32_t(colour.g) << 8 | colour.r;
}

// A convex outline (px about its centre, in order) filled and inked, antialiased, in a square of
// `side` stage pixels centred on it: how deep each pixel lies inside every edge decides its look.
std::vector<std::uint32_t> paintOutline(const std::vector<scene::Vec2>& corners, int side, double scale,
                                        platform::Color ink, platform::Color fill) {
    std::vector<std::uint32_t> pixels(std::size_t(side) * std::size_t(side), 0);
    // The sum is twice the signed area, so its sign tells which way round the corners run.
    // Multiplying by `inward` then makes depths positive inside the outline for either order.
    double winding = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const scene::Vec2 a = corners[i], b = corners[(i + 1) % corners.size()];
        winding += a.x * b.y - b.x * a.y;
    }
    const double inward = winding > 0 ? 1 : -1;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const scene::Vec2 p{(x + 0.5 - side / 2.0) / scale, (y + 0.5 - side / 2.0) / scale};
            double depth = 1e9;   // world px inside the nearest edge
            for (std::size_t i = 0; i < corners.size(); ++i) {
                const scene::Vec2 a = corners[i], b = corners[(i + 1) % corners.size()];
                const double ex = b.x - a.x, ey = b.y - a.y, length = std::hypot(ex, ey);
                if (length == 0) continue;
                // The cross product over the edge's length is the distance from that edge's line.
                // The smallest one is the true depth only because the outline is convex.
                depth = std::min(depth, inward * (ex * (p.y - a.y) - ey * (p.x - a.x)) / length);
            }
            // A pixel whose centre lies on the edge gets half coverage, and one half a stage pixel
            // outside gets none.
            const double coverage = depth * scale + 0.5;
            if (coverage <= 0) continue;
            // The ink lies inside the outline and blends into the fill over one stage pixel. At
            // scale 1 and depth 2 this is 0.5, so ink alpha 170 and fill alpha 130 meet at 150.
            const double toFill = std::clamp((depth - inkWidth) * scale + 0.5, 0.0, 1.0);
            const platform::Color c{std::uint8_t(std::lround(ink.r + (fill.r - ink.r) * toFill)),
                                    std::uint8_t(std::lround(ink.g + (fill.g - ink.g) * toFill)),
                                    std::uint8_t(std::lround(ink.b + (fill.b - ink.b) * toFill)),
                                    std::uint8_t(std::lround(ink.a + (fill.a - ink.a) * toFill))};
            pixels[std::size_t(y) * std::size_t(side) + std::size_t(x)] = pixel(c, coverage);
        }
    }
    return pixels;
}

} // namespace

std::string GhostNut::finishLine(const play::Ghost::Finish& finish, int nutType) {
    if (!finish.won) return "The ghost's nut broke";
    if (nutType == 2) {
        const std::string touches = finish.score.toText();
        return "Ghost home: " + touches + (touches == "1" ? " touch" : " touches");
    }
    return "Ghost home: " + twoDecimals(finish.score) + " s";
}

// Paints every picture for one scale. The shape must be about the nut's centre and unturned, since
// draw picks a step from the nut's whole angle.
void GhostNut::make(platform::Graphics& graphics, const std::vector<scene::Vec2>& shape, double scale) {
    double reach = 0;
    for (const scene::Vec2& corner : shape) reach = std::max(reach, std::hypot(corner.x, corner.y));
    // Turning leaves the farthest corner's distance unchanged, so one size fits every step. A
    // reach of 20 at scale 1.5 gives 66 pixels, with a margin for the soft edge.
    const int side = int(std::ceil((reach + 2) * 2 * scale));
    for (int step = 0; step < turns; ++step) {
        std::vector<scene::Vec2> corners;
        for (const scene::Vec2& corner : shape) corners.push_back(turned(corner, symmetry * step / turns));
        octagons[std::size_t(step)] = graphics.makeImage(side, side, paintOutline(corners, side, scale, ink, fill));
    }
    std::vector<scene::Vec2> round;
    // Sixteen corners stand in for a circle, which lets the convex painter draw the eye too.
    for (int k = 0; k < 16; ++k) round.push_back(turned({eyeRadius, 0}, 2 * std::numbers::pi * k / 16));
    const int eyeSide = int(std::ceil((eyeRadius + 1) * 2 * scale));
    const platform::Color eyeInk = platform::Color::rgb(0x2B3A2A, 200);
    auto dot = paintOutline(round, eyeSide, scale, eyeInk, eyeInk);
    eye = graphics.makeImage(eyeSide, eyeSide, dot);
    madeScale = scale;
}

void GhostNut::draw(platform::Graphics& graphics, play::Game& game) {
    wasShown = wasMarked = false;
    said.clear();
    play::Ghost* ghost = game.ghost();
    if (!ghost) return;
    // This comes before the checks on the nut, so that the line for a broken nut still appears
    // although the nut itself is no longer drawn.
    sayFinish(graphics, game);
    const play::Nut* nut = ghost->nut();
    if (!nut || nut->isDead() || (ghost->finish() && !ghost->finish()->won)) return;
    const std::vector<scene::Vec2> shape = ghost->nutOutline();
    if (shape.empty()) return;

    // The pose between the ghost's last two updates, as a sprite of the play would be drawn.
    scene::Engine& engine = game.engine();
    scene::Canvas canvas(graphics, engine.shownCamera(), engine.viewScale());
    canvas.setMoment(ghost->updateNumber(), engine.drawBlend());
    // With no size, the pose's corner is the nut's centre, which is what drawnCorner is used for
    // below.
    pose.width = pose.height = 0;
    pose.x = nut->centre().x;
    pose.y = nut->centre().y;
    pose.angle = nut->angle;
    pose.draw(canvas);   // draws nothing, having no picture: it only finds the pose
    if (madeScale != canvas.scale()) make(graphics, shape, canvas.scale());

    const double radians = pose.drawnAngle() * std::numbers::pi / 180;
    // Taking the floor keeps negative angles in range too: 100 degrees leaves 10 and -10 leaves
    // 35.
    const double within = radians - symmetry * std::floor(radians / symmetry);
    // 10 degrees is 3.56 steps and takes picture 4. 44 degrees rounds up to 16, which the
    // remainder turns into picture 0, the same octagon 45 degrees on.
    const int step = int(std::lround(within / symmetry * turns)) % turns;
    const platform::Image* octagon = octagons[std::size_t(step)].get();
    if (!octagon || !eye) return;
    const platform::PointF middle = canvas.toStage(pose.drawnCorner());
    const float w = float(octagon->width()), h = float(octagon->height());
    const platform::RectF box{std::round(middle.x - w / 2), std::round(middle.y - h / 2), w, h};
    if (!canvas.onStage(box, 0)) {
        // Once the ghost's play has ended, a nut off the stage gets no mark.
        if (!ghost->finish()) mark(graphics, middle, *octagons[0], engine.viewScale());
        return;
    }
    graphics.drawImage(*octagon, box);
    for (const scene::Vec2& at : eyes) {
        // The eyes use the full angle, because a face does not repeat every 45 degrees as the
        // octagon does.
        const platform::PointF place = canvas.toStage(pose.drawnCorner() + turned(at, radians));
        const float e = float(eye->width());
        graphics.drawImage(*eye, {std::round(place.x - e / 2), std::round(place.y - e / 2), e, e});
    }
    wasShown = true;
}

void GhostNut::mark(platform::Graphics& graphics, platform::PointF ghost, const platform::Image& octagon, double density) {
    // The ghost's octagon, half size, held inside the stage's inset edge where the line to the
    // ghost leaves it, with a point towards the ghost.
    const double inset = markInset * density;
    const double width = graphics.width(), height = graphics.height();
    // Each axis is held separately, so a ghost beyond a corner is marked in that corner. On a
    // stage 800 wide at density 1, a ghost at x 1000 is marked at 756. Both sides of the stage
    // must be at least two insets long for the bounds to be in order.
    const double x = std::clamp(double(ghost.x), inset, width - inset);
    const double y = std::clamp(double(ghost.y), inset, height - inset);
    const float w = float(octagon.width()) / 2, h = float(octagon.height()) / 2;
    graphics.drawImage(octagon, {std::round(float(x) - w / 2), std::round(float(y) - h / 2), w, h});
    const double dx = ghost.x - x, dy = ghost.y - y, length = std::hypot(dx, dy);
    if (length > 0) {
        const double ux = dx / length, uy = dy / length;
        // The point starts just clear of the half-size octagon. With w at 40 and density 1, its
        // base is 21 from the mark's centre and its tip 32, still within the inset of 44.
        const double from = w / 2 + 1 * density, to = from + 11 * density, half = 7 * density;
        const auto at = [&](double along, double across) {
            return platform::PointF{float(x + ux * along - uy * across), float(y + uy * along + ux * across)};
        };
        graphics.fillTriangles({at(to, 0), at(from, half), at(from, -half)}, markInk);
    }
    wasMarked = true;
}

void GhostNut::sayFinish(platform::Graphics& graphics, play::Game& game) {
    play::Ghost* ghost = game.ghost();
    const auto& finish = ghost->finish();
    if (!finish) return;
    scene::Engine& engine = game.engine();
    // Counted in the player's updates, so the line shows from the finish's own update through the
    // 119 after it.
    const std::int64_t since = engine.updateNumber() - finish->update;
    if (since < 0 || since >= finishUpdates) return;
    said = finishLine(*finish, ghost->replay().nutType);
    scene::Assets& assets = engine.assets();
    if (!font) font = assets.font("Marker", 16);
    if (!font) return;
    // Text is rendered again only when the wording changes or no picture was made; a new view
    // scale just changes the size it is drawn at.
    if (lineMade != said || !linePicture) {
        linePicture = graphics.makeText(*font, said, lineColour);
        lineMade = said;
    }
    if (!linePicture) return;
    // Under the top edge, in the middle; the pictures are made at the density's size.
    const double toStage = engine.viewScale() / assets.density();
    const float w = float(linePicture->width() * toStage), h = float(linePicture->height() * toStage);
    const float pad = float(6 * engine.viewScale());
    // The plate reaches half a pad above the text, so at scale 1 the text starts at 15 and the
    // plate at 12.
    const float x = std::round((float(graphics.width()) - w) / 2), y = std::round(float(12 * engine.viewScale()) + pad / 2);
    graphics.fillRect({x - pad, y - pad / 2, w + 2 * pad, h + pad}, plate);
    graphics.drawImage(*linePicture, {x, y, w, h});
}

} // namespace views
