#include "scene/Group.h"

#include <algorithm>

namespace scene {

void Group::add(DisplayObject& member) {
    if (!contains(member)) items.push_back(&member);
}

void Group::remove(DisplayObject& member) {
    std::erase(items, &member);
}

bool Group::contains(const DisplayObject& member) const {
    return std::find(items.begin(), items.end(), &member) != items.end();
}

void Group::update(Engine& engine) {
    const std::vector<DisplayObject*> snapshot = items;
    for (DisplayObject* member : snapshot) {
        // A member removed by an earlier member's update is skipped.
        if (contains(*member)) member->update(engine);
    }
}

void Group::draw(Canvas& canvas) {
    for (DisplayObject* member : items) {
        if (member->visible) member->draw(canvas);
    }
}

} // namespace scene
