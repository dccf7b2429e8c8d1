// DisplayObject: anything a state updates and draws: sprites, texts, groups. Members of a group
// are borrowed: their owner outlives the group's use of them.
#pragma once

namespace scene {

class Engine;
class Canvas;

class DisplayObject {
public:
    virtual ~DisplayObject() = default;
    // Once per update of the engine, in drawing order, while the engine is not paused.
    virtual void update(Engine&) {}
    virtual void draw(Canvas&) {}

    bool visible = true;
    // Updated with its group. Scenery that never changes by itself is not: its update would do
    // nothing, and a tall level holds a great deal of it.
    bool active = true;
};

} // namespace scene
