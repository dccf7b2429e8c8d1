// State: what an Engine runs: a group of members with a creation step, an update step (once per
// engine update) and a teardown. The engine owns its one state.
#pragma once
#include "scene/Group.h"

class b2World;

namespace scene {

class State : public Group {
public:
    // Runs on the engine's first frame with this state, before its first update.
    virtual void create(Engine&) {}
    // The default update updates the members in drawing order.
    void update(Engine& engine) override { Group::update(engine); }
    // Drops the members; a derived state releases what it made, then calls this.
    virtual void destroy(Engine&) { clear(); }
    // The physics world to outline when the debug overlay is on, if any.
    virtual b2World* physicsWorld() { return nullptr; }
};

} // namespace scene
