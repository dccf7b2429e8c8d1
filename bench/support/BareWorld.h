// The yardstick of the play's and the levels' updates: a bare Box2D world holding a copy of a world's bodies,
// fixtures and revolute joints as they stand, with the same settings, in the same creation order
// (Box2D lists its newest body and joint first), so that both step alike from there.
#pragma once
#include <box2d/box2d.h>

#include <map>
#include <memory>
#include <vector>

namespace benchsupport {

// Bodies come first, each with its fixtures, and then the joints, which need the copied bodies at
// both ends. The source world is only read. The caller owns the returned world, and its bodies,
// fixtures and joints die with it.
inline std::unique_ptr<b2World> copyWorld(b2World& from) {
    auto world = std::make_unique<b2World>(from.GetGravity());
    world->SetAllowSleeping(from.GetAllowSleeping());
    world->SetWarmStarting(from.GetWarmStarting());
    world->SetContinuousPhysics(from.GetContinuousPhysics());
    std::vector<b2Body*> bodies;
    for (b2Body* body = from.GetBodyList(); body; body = body->GetNext()) bodies.push_back(body);
    std::map<b2Body*, b2Body*> copies;
    // Walks the list from its tail, the oldest body. Bodies made as A, B, C are listed C, B, A;
    // creating A first gives the copy the list C, B, A too. A forward walk would reverse it, and
    // with it the order in which the solver meets them.
    for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) {
        b2Body* body = *it;
        b2BodyDef definition;
        definition.type = body->GetType();
        definition.position = body->GetPosition();
        definition.angle = body->GetAngle();
        definition.linearVelocity = body->GetLinearVelocity();
        definition.angularVelocity = body->GetAngularVelocity();
        definition.linearDamping = body->GetLinearDamping();
        definition.angularDamping = body->GetAngularDamping();
        definition.allowSleep = body->IsSleepingAllowed();
        definition.awake = body->IsAwake();
        definition.fixedRotation = body->IsFixedRotation();
        definition.bullet = body->IsBullet();
        definition.gravityScale = body->GetGravityScale();
        b2Body* copy = world->CreateBody(&definition);
        std::vector<b2Fixture*> fixtures;
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) fixtures.push_back(f);
        // CreateFixture also puts the newest at the head, so the fixtures need the same backward
        // walk.
        for (auto f = fixtures.rbegin(); f != fixtures.rend(); ++f) {
            b2FixtureDef fixture;
            // Box2D clones the shape, so the new fixture holds nothing owned by the source body.
            fixture.shape = (*f)->GetShape();
            fixture.density = (*f)->GetDensity();
            fixture.friction = (*f)->GetFriction();
            fixture.restitution = (*f)->GetRestitution();
            fixture.isSensor = (*f)->IsSensor();
            fixture.filter = (*f)->GetFilterData();
            copy->CreateFixture(&fixture);
        }
        copies[body] = copy;
    }
    std::vector<b2Joint*> joints;
    for (b2Joint* joint = from.GetJointList(); joint; joint = joint->GetNext()) joints.push_back(joint);
    for (auto it = joints.rbegin(); it != joints.rend(); ++it) {
        // Joints of other kinds are left out, and the cast below relies on this check.
        if ((*it)->GetType() != e_revoluteJoint) continue;
        auto* joint = static_cast<b2RevoluteJoint*>(*it);
        b2RevoluteJointDef definition;
        // The joint's ends are pointers into the source world; the map swaps them for their
        // copies, since a joint must join bodies of its own world.
        definition.bodyA = copies[joint->GetBodyA()];
        definition.bodyB = copies[joint->GetBodyB()];
        definition.localAnchorA = joint->GetLocalAnchorA();
        definition.localAnchorB = joint->GetLocalAnchorB();
        definition.referenceAngle = joint->GetReferenceAngle();
        definition.enableLimit = joint->IsLimitEnabled();
        definition.lowerAngle = joint->GetLowerLimit();
        definition.upperAngle = joint->GetUpperLimit();
        definition.collideConnected = joint->GetCollideConnected();
        world->CreateJoint(&definition);
    }
    return world;
}

} // namespace benchsupport
