/*
 * Builds three slots in a row and keeps raw pointers to their pictures, which the parent group
 * owns, so the parent must outlive this object. After construction, offer() and select() only
 * switch visibility, independently of each other. Nut types count from 1 while the slot array
 * counts from 0.
 */
#include "views/NutSlots.h"

#include <string>

namespace views {

NutSlots::NutSlots(const ui::Context& context, ui::Group& parent, ui::PointF corner, ui::PointF bigCorner,
                   std::function<void(int)> tapped, bool withLocks) {
    constexpr float slotSize = 52, slotGap = 6;
    for (int i = 0; i < 3; ++i) {
        const std::string nut = nutNames[i];
        const int nutType = i + 1;
        auto& slot = parent.add(std::make_unique<ui::Group>(nut + "Slot"));
        slot.setSize(slotSize, slotSize);
        // Slots step by 58 (52 plus the gap): from a corner x of 100 they stand at 100, 158 and
        // 216.
        slot.at(corner.x + i * (slotSize + slotGap), corner.y);
        // The fifth picture: the slot's frame, always shown, selects the nut type when tapped.
        auto& frame = slot.add(std::make_unique<ui::Picture>(context, "", "images/nutSlot"));
        frame.centred();
        slot.onClick = [tapped, nutType] { tapped(nutType); };

        Slot& parts = slots[std::size_t(i)];
        parts.mark = &slot.add(std::make_unique<ui::Picture>(context, nut + "Selected", "images/" + nut + "NutSelected"));
        parts.mark->centred();
        parts.available = &slot.add(std::make_unique<ui::Picture>(
            context, withLocks ? nut + "NutS" : nut + "NutColour", "images/" + nut + "NutColour"));
        parts.available->centred();
        parts.available->onClick = [tapped, nutType] { tapped(nutType); };
        // Without locks this pointer stays null, which offer() tests for.
        if (withLocks) {
            parts.locked = &slot.add(std::make_unique<ui::Group>(nut + "NutLocked"));
            parts.locked->setSize(slotSize, slotSize);
            parts.locked->at(0, 0);
            parts.locked->add(std::make_unique<ui::Picture>(context, "", "images/" + nut + "NutSilhouette")).centred();
            parts.locked->add(std::make_unique<ui::Picture>(context, "", "images/padlockSmall"))
                .constraints() = {.right = 0, .bottom = 0};
        }
        // Added to the parent, not the slot, so all three large pictures can share one place.
        parts.big = &parent.add(std::make_unique<ui::Picture>(context, nut + "Nut", "images/" + nut + "Nut"));
        parts.big->at(bigCorner.x, bigCorner.y);
    }
}

// offer(2) shows the pictures of slots 0 and 1 and locks slot 2; 0 locks all three.
void NutSlots::offer(int available) {
    for (int i = 0; i < 3; ++i) {
        Slot& slot = slots[std::size_t(i)];
        slot.available->setVisible(i < available);
        if (slot.locked) slot.locked->setVisible(i >= available);
    }
}

// select(2) marks slot 1; a number outside 1 to 3 hides every mark and large picture.
void NutSlots::select(int nutType) {
    for (int i = 0; i < 3; ++i) {
        Slot& slot = slots[std::size_t(i)];
        slot.mark->setVisible(i + 1 == nutType);
        slot.big->setVisible(i + 1 == nutType);
    }
}

} // namespace views
