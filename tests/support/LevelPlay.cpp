/*
 * Builds a level, or a bare world for single pieces, on a headless runtime. Both classes rely on
 * member order: the runtime comes before the objects that take its services. LevelPlay creates its
 * state at once, while PieceBench hands its engine a factory that yields no state.
 */
#include "support/LevelPlay.h"

#include "scene/Units.h"

#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

namespace testsupport {
namespace {

HeadlessOptions options(int dpi, std::optional<std::uint32_t> seed) {
    HeadlessOptions out;
    out.dpi = dpi;
    out.seed = seed;
    return out;
}

// A default b2BodyDef describes a static body at the origin.
b2Body* makeGround(b2World& world) {
    b2BodyDef definition;
    return world.CreateBody(&definition);
}

} // namespace

LevelPlay::LevelPlay(int level, int nutType, std::uint32_t seed, int dpi)
    : runtime(options(dpi, seed)),
      game(play::GameSetup{.clock = runtime.services().clock,
                           .graphics = runtime.services().graphics,
                           .sounds = sounds,
                           .host = this,
                           .dpi = runtime.services().display.dpi,
                           .stageWidth = 960,
                           .stageHeight = 640,
                           .level = level,
                           .nutType = play::NutType(nutType),
                           .seed = runtime.services().seed}) {
    game.engine().createState();
}

// Drives the engine directly and leaves the runtime's manual clock where it is, unlike
// PlayHarness::step.
void LevelPlay::step(int updates) {
    for (int i = 0; i < updates; ++i) game.engine().runUpdate();
}

PieceBench::PieceBench(int level, std::uint32_t seed)
    : runtime(options(160, seed)), assets(runtime.services().graphics, 160),
      framework(runtime.services().clock, assets, 960, 640, [](scene::Engine&) { return nullptr; }), random(seed),
      groundBody(makeGround(world)),
      play{world, framework, assets, sounds, random, level} {}

std::vector<std::vector<scene::Vec2>> fixturePolygons(const b2Body& body) {
    std::vector<std::vector<scene::Vec2>> out;
    for (const b2Fixture* f = body.GetFixtureList(); f; f = f->GetNext()) {
        // Circles and other shapes are left out, so an index in the result need not match the
        // fixture's place in the body.
        if (f->GetType() != b2Shape::e_polygon) continue;
        const auto& polygon = *static_cast<const b2PolygonShape*>(f->GetShape());
        std::vector<scene::Vec2> points;
        for (int i = 0; i < polygon.m_count; ++i) {
            // Vertices are local to the body: b2Mul turns and moves them into world metres before
            // they become pixels.
            points.push_back(scene::toPixels(b2Mul(body.GetTransform(), polygon.m_vertices[i])));
        }
        // Inserting at the front restores creation order: fixtures made as A, B, C are listed C,
        // B, A and returned A, B, C.
        out.insert(out.begin(), points);        // the body lists its newest fixture first
    }
    return out;
}

} // namespace testsupport
