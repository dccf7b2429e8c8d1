/*
 * Walks a built play's physics world and display pieces and writes them out as one ordered JSON
 * object. Box2D lists bodies, fixtures and joints newest first, so each list is collected and
 * reversed before it is written. Bodies come before joints because a joint names its two ends by
 * their numbers in the body list. The helpers turn metres into pixels and round the measured
 * values, so dumps of the same layout can be compared. The play must have been created and not yet
 * destroyed.
 */
#include "play/LevelDump.h"

#include "play/PlayState.h"
#include "scene/Units.h"

#include <algorithm>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_revolute_joint.h>
#include <cmath>
#include <map>
#include <vector>

namespace play {
namespace {

using json = nlohmann::ordered_json;

// Rounded past the float noise of the engine: pixels to hundredths, the rest to four decimals.
double tidy(double value, double scale = 10000) {
    // With the default scale, 1.23456 becomes 12345.6, is rounded to 12346 and comes back as
    // 1.2346.
    double rounded = std::round(value * scale) / scale;
    // A tiny negative such as -0.00001 rounds to minus zero, which would be written with its sign;
    // it compares equal to 0, so plain zero is returned instead.
    return rounded == 0 ? 0 : rounded;
}
double tidyPixels(double value) { return tidy(value, 100); }

json point(b2Vec2 metres) {
    scene::Vec2 px = scene::toPixels(metres);
    return json::array({tidyPixels(px.x), tidyPixels(px.y)});
}

const char* typeName(b2BodyType type) {
    switch (type) {
    case b2_staticBody: return "static";
    case b2_kinematicBody: return "kinematic";
    case b2_dynamicBody: return "dynamic";
    }
    return "static";
}

json fixtureJson(const b2Body& body, const b2Fixture& fixture) {
    json out;
    const b2Transform& transform = body.GetTransform();
    if (fixture.GetType() == b2Shape::e_circle) {
        const auto& circle = *static_cast<const b2CircleShape*>(fixture.GetShape());
        out["shape"] = "circle";
        // Box2D keeps shapes in the body's own coordinates. The transform turns and moves them
        // into the world, so a tilted body's vertices come out where they really stand.
        out["center"] = point(b2Mul(transform, circle.m_p));
        out["radius"] = tidyPixels(scene::toPixels(circle.m_radius));
    } else if (fixture.GetType() == b2Shape::e_polygon) {
        const auto& polygon = *static_cast<const b2PolygonShape*>(fixture.GetShape());
        out["shape"] = "polygon";
        json vertices = json::array();
        for (int32 i = 0; i < polygon.m_count; ++i) vertices.push_back(point(b2Mul(transform, polygon.m_vertices[i])));
        out["vertices"] = vertices;
    } else {
        // Edge and chain shapes end here: they get no geometry, only the material values below.
        out["shape"] = "other";
    }
    out["density"] = tidy(fixture.GetDensity());
    out["friction"] = tidy(fixture.GetFriction());
    out["restitution"] = tidy(fixture.GetRestitution());
    out["sensor"] = fixture.IsSensor();
    return out;
}

} // namespace

nlohmann::ordered_json dumpLevel(PlayState& play, int level) {
    b2World& world = *play.physicsWorld();
    // The world lists the newest body first.
    std::vector<b2Body*> bodies;
    for (b2Body* body = world.GetBodyList(); body; body = body->GetNext()) bodies.push_back(body);
    std::reverse(bodies.begin(), bodies.end());
    std::map<const b2Body*, int> index;
    json bodyList = json::array();
    for (b2Body* body : bodies) {
        // The size before the push is the place this body is about to take: 0 for the oldest, then
        // 1, and so on.
        index[body] = static_cast<int>(bodyList.size());
        const char* tag = scene::getTag(*body);
        std::vector<const b2Fixture*> fixtures;
        for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) fixtures.push_back(f);
        std::reverse(fixtures.begin(), fixtures.end());
        json fixtureList = json::array();
        for (const b2Fixture* f : fixtures) fixtureList.push_back(fixtureJson(*body, *f));
        // A body without a tag is written with a null tag, so the key is present on every body.
        bodyList.push_back({{"type", typeName(body->GetType())},
                            {"tag", tag ? json(tag) : json(nullptr)},
                            {"position", point(body->GetPosition())},
                            {"angle", tidy(body->GetAngle())},
                            {"bullet", body->IsBullet()},
                            {"fixtures", fixtureList}});
    }
    std::vector<b2Joint*> joints;
    for (b2Joint* joint = world.GetJointList(); joint; joint = joint->GetNext()) joints.push_back(joint);
    std::reverse(joints.begin(), joints.end());
    json jointList = json::array();
    for (b2Joint* joint : joints) {
        // Both lookups find a number because every body of the world was indexed above; operator[]
        // would quietly give 0 for one that was not.
        json entry{{"bodyA", index[joint->GetBodyA()]}, {"bodyB", index[joint->GetBodyB()]},
                   {"anchor", point(joint->GetAnchorA())}};
        if (joint->GetType() == e_revoluteJoint) {
            auto* revolute = static_cast<b2RevoluteJoint*>(joint);
            entry["type"] = "revolute";
            entry["limit"] = revolute->IsLimitEnabled();
            entry["lower"] = tidy(revolute->GetLowerLimit());
            entry["upper"] = tidy(revolute->GetUpperLimit());
        } else {
            entry["type"] = "other";
        }
        jointList.push_back(entry);
    }
    json holes = json::array();
    for (scene::DisplayObject* member : play.getHolesGroup().members()) {
        // The cast relies on PlayState adding nothing but Hole objects to this group. Their
        // positions are already in pixels, so they skip the conversion from metres.
        auto* hole = static_cast<Hole*>(member);
        holes.push_back(json::array({tidy(hole->x), tidy(hole->y)}));
    }
    const scene::Sprite& end = *play.getEnd();
    json out;
    out["level"] = level;
    out["world"] = {{"width", PlayState::gameWidth},
                    {"height", PlayState::gameHeight},
                    {"pixelsPerMeter", static_cast<int>(scene::pixelsPerMeter)},
                    {"gravity", json::array({tidy(world.GetGravity().x), tidy(world.GetGravity().y)})}};
    out["bodies"] = bodyList;
    out["joints"] = jointList;
    out["holes"] = holes;
    out["goal"] = {{"x", tidy(end.x)}, {"y", tidy(end.y)}, {"width", tidy(end.width)}, {"height", tidy(end.height)}};
    out["nut"] = {{"x", tidy(play.getNut()->x)}, {"y", tidy(play.getNut()->y)}};
    return out;
}

} // namespace play
