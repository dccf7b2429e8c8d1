// NutSlots: the nut selector that the level select screen and the score board share: one slot
// per nut type, each a frame that selects the nut type when tapped, the nut's picture when it is
// available (also tapping it selects), its silhouette when it is locked, the selection mark, and
// the large picture of the selected nut, which all slots show in one place.
#pragma once
#include "ui/Group.h"
#include "ui/Picture.h"

#include <array>
#include <functional>

namespace views {

class NutSlots {
public:
    static constexpr const char* nutNames[3] = {"normal", "touchy", "bomb"};

    // Builds the row of slots at (left, top) of parent and the large pictures at bigCorner.
    NutSlots(const ui::Context& context, ui::Group& parent, ui::PointF corner, ui::PointF bigCorner,
             std::function<void(int nutType)> tapped, bool withLocks);

    // k nut types offered (the first k): their pictures shown, the others locked.
    void offer(int available);
    // The selection mark and large picture of one nut type (0: none shown).
    void select(int nutType);

private:
    struct Slot {
        ui::Picture* available = nullptr;   // <nut>NutS on the level select, <nut>NutColour elsewhere
        ui::Group* locked = nullptr;
        ui::Picture* mark = nullptr;        // <nut>Selected
        ui::Picture* big = nullptr;         // <nut>Nut
    };
    std::array<Slot, 3> slots;
};

} // namespace views
