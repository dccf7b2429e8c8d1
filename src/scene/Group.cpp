#include "scene/Group.h"

#include <algorithm>

namespace scene {

void Group::add(DisplayObject& member) {
    if (!contains(member)) items.push_back(&member);
}

void Group::remove(DisplayObject& member) {
    auto found = std::find(items.begin(), items.end(), &member);
    if (found == items.end()) return;
    if (updating > 0) {
        // The update walking the list keeps its places: the slot empties now, the list closes up after.
        *found = nullptr;
        holes = true;
    } else {
        items.erase(found);
    }
}

bool Group::contains(const DisplayObject& member) const {
    return std::find(items.begin(), items.end(), &member) != items.end();
}

void Group::clear() {
    if (updating > 0) {
        std::fill(items.begin(), items.end(), nullptr);
        holes = true;
    } else {
        items.clear();
    }
}

void Group::update(Engine& engine) {
    // Members added during the update wait for the next one; removed ones are skipped.
    const std::size_t count = items.size();
    ++updating;
    for (std::size_t i = 0; i < count; ++i) {
        DisplayObject* member = items[i];
        if (member && member->active) member->update(engine);
    }
    if (--updating == 0 && holes) {
        std::erase(items, nullptr);
        holes = false;
    }
}

void Group::draw(Canvas& canvas) {
    for (DisplayObject* member : items) {
        if (member && member->visible) member->draw(canvas);
    }
}

} // namespace scene
