// The pictures of the level pieces lie on their bodies: every point of a picture's frame that lies
// clearly inside one of its piece's fixtures is drawn, every point clearly outside is clear, at each
// of the three densities. The pictures are read as shipped (the PNGs the build renders) and placed
// exactly as the sprite draws them: top-left at the corner minus the offset, turned about the
// picture's centre.
#include "play/pieces/Base.h"
#include "play/pieces/Floor.h"
#include "play/pieces/Seesaw.h"
#include "play/pieces/SingleSpin.h"
#include "play/pieces/Spinner.h"
#include "play/pieces/Trapezium.h"
#include "play/pieces/Triangle.h"
#include "scene/Units.h"
#include "support/LevelPlay.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <box2d/b2_fixture.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using testsupport::LevelPlay;

namespace {

struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

Surface loadRgba(const std::string& path) {
    Surface loaded(IMG_Load(path.c_str()));
    if (!loaded) return nullptr;
    return Surface(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0));
}

std::uint8_t alphaAt(const SDL_Surface& surface, int px, int py) {
    px = std::clamp(px, 0, surface.w - 1);
    py = std::clamp(py, 0, surface.h - 1);
    const auto* row = static_cast<const std::uint8_t*>(surface.pixels) + py * surface.pitch;
    return row[px * 4 + 3];
}

bool inside(const std::vector<b2Body*>& bodies, scene::Vec2 world) {
    b2Vec2 point = scene::toMetres(world);
    for (b2Body* body : bodies) {
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
            if (f->TestPoint(point)) return true;
        }
    }
    return false;
}

// The bodies a piece's picture shows. Turning pieces are drawn at body angle 0 and put there
// for the check, as their picture turns with them.
std::vector<b2Body*> bodiesOf(scene::Sprite& piece) {
    auto level = [&piece](b2Body* body) {
        body->SetTransform(body->GetPosition(), 0);
        piece.angle = 0;
        return std::vector<b2Body*>{body};
    };
    if (auto* floor = dynamic_cast<play::Floor*>(&piece)) return {floor->body()};
    if (auto* trapezium = dynamic_cast<play::Trapezium*>(&piece)) return {trapezium->body()};
    if (auto* triangle = dynamic_cast<play::Triangle*>(&piece)) return {triangle->body()};
    if (auto* base = dynamic_cast<play::Base*>(&piece)) return {base->getBody()};
    if (auto* spinner = dynamic_cast<play::Spinner*>(&piece)) return level(spinner->body());
    if (auto* bar = dynamic_cast<play::SingleSpin*>(&piece)) return level(bar->body());
    if (auto* seesaw = dynamic_cast<play::Seesaw*>(&piece)) return level(seesaw->body());
    return {};
}

struct Mismatch {
    int drawnOutside = 0;
    int missingInside = 0;
    int checked = 0;
};

Mismatch compare(scene::Sprite& piece, const std::vector<b2Body*>& bodies, const SDL_Surface& picture) {
    constexpr double step = 2;                // world px between samples
    constexpr double margin = 2;              // world px a sample keeps from every outline
    const double fw = piece.frameWidth(), fh = piece.frameHeight();
    const scene::Vec2 topLeft{piece.x - piece.offset.x, piece.y - piece.offset.y};
    const scene::Vec2 centre = topLeft + scene::Vec2{fw / 2, fh / 2};
    const double a = scene::toRadians(piece.angle);
    auto toWorld = [&](double u, double v) {
        double dx = u - fw / 2, dy = v - fh / 2;
        return centre + scene::Vec2{dx * std::cos(a) - dy * std::sin(a), dx * std::sin(a) + dy * std::cos(a)};
    };
    const double sx = picture.w / fw, sy = picture.h / fh;
    Mismatch result;
    for (double v = margin; v <= fh - margin; v += step) {
        for (double u = margin; u <= fw - margin; u += step) {
            scene::Vec2 q = toWorld(u, v);
            bool in = inside(bodies, q);
            bool clear = true;
            for (int k = 0; k < 8 && clear; ++k) {
                double t = k * std::numbers::pi / 4;
                clear = inside(bodies, q + scene::Vec2{margin * std::cos(t), margin * std::sin(t)}) == in;
            }
            if (!clear) continue;
            ++result.checked;
            bool drawn = alphaAt(picture, int(u * sx), int(v * sy)) >= 128;
            if (in && !drawn) ++result.missingInside;
            if (!in && drawn) ++result.drawnOutside;
        }
    }
    return result;
}

} // namespace

class PieceArt : public testing::TestWithParam<int> {};

TEST_P(PieceArt, PicturesLieOnTheirBodies) {
    const int dpi = GetParam();
    for (int levelNumber = 1; levelNumber <= 3; ++levelNumber) {
        LevelPlay built(levelNumber, 1, 7, dpi);
        std::vector<scene::Sprite*> pieces;
        for (auto* sprite : built.members<scene::Sprite>()) {
            if (!bodiesOf(*sprite).empty()) pieces.push_back(sprite);
        }
        ASSERT_GT(pieces.size(), 10u);
        for (scene::Sprite* piece : pieces) {
            if (piece->pictureName().empty()) continue;          // an invisible piece
            SCOPED_TRACE("level " + std::to_string(levelNumber) + ": " + piece->pictureName() + " at (" +
                         std::to_string(piece->x) + ", " + std::to_string(piece->y) + ")");
            std::string file = std::string(QUILLABY_ASSET_DIR) + "/images/" + piece->pictureName() +
                               std::to_string(dpi) + ".png";
            Surface picture = loadRgba(file);
            ASSERT_TRUE(picture) << file;
            EXPECT_NEAR(picture->w, piece->frameWidth() * dpi / 160.0, 1);
            EXPECT_NEAR(picture->h, piece->frameHeight() * dpi / 160.0, 1);
            Mismatch m = compare(*piece, bodiesOf(*piece), *picture);
            EXPECT_GT(m.checked, 50);
            EXPECT_EQ(m.missingInside, 0);
            EXPECT_EQ(m.drawnOutside, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AtEachDensity, PieceArt, testing::Values(160, 240, 320));
