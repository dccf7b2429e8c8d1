// RecordLines: the player's own record as the level select screen and the score board show it:
// the time heading and value for the timed nuts, the touches heading and value for the Touchy nut
// (type 2), one pair at a time. The screen builds and owns the pictures and labels.
#pragma once
#include "play/Score.h"
#include "ui/Label.h"
#include "ui/Picture.h"

#include <optional>

namespace views {

struct RecordLines {
    ui::Picture* timeHeading = nullptr;
    ui::Picture* touchesHeading = nullptr;
    ui::Label* labelTimeValue = nullptr;
    ui::Label* labelTouchesValue = nullptr;

    // Shows the pair for nutType and hides the other.
    void showPairOf(int nutType);
    // Writes record into nutType's value: touches as a whole number, a time as "31.20 Seconds", "N/A" when absent.
    void setRecord(int nutType, std::optional<play::Score> record);
};

} // namespace views
