// Group: an ordered list of borrowed display objects, updated and drawn back to front. Adding an
// object already in the group does nothing; removing and adding again moves it to the top.
#pragma once
#include "scene/DisplayObject.h"

#include <vector>

namespace scene {

class Group : public DisplayObject {
public:
    void add(DisplayObject& member);
    void remove(DisplayObject& member);
    bool contains(const DisplayObject& member) const;
    void clear();
    // In drawing order; during this group's update a removed member leaves an empty (null) slot.
    const std::vector<DisplayObject*>& members() const { return items; }

    // Members added or removed during the update take effect from the next one.
    void update(Engine& engine) override;
    void draw(Canvas& canvas) override;

private:
    std::vector<DisplayObject*> items;
    int updating = 0;                         // nesting depth of update() on this group
    bool holes = false;                       // slots emptied during the update
};

} // namespace scene
