/*
 * Fills and switches the two heading-and-value pairs; setRecord() leaves visibility alone, so
 * showPairOf() must be called as well. All four pointers must be set first.
 */
#include "views/RecordLines.h"

#include "play/NutType.h"
#include "views/Records.h"

namespace views {

void RecordLines::showPairOf(int nutType) {
    // Every number other than Touchy's shows the time pair.
    const bool touches = play::NutType(nutType) == play::NutType::Touchy;
    timeHeading->setVisible(!touches);
    labelTimeValue->setVisible(!touches);
    touchesHeading->setVisible(touches);
    labelTouchesValue->setVisible(touches);
}

void RecordLines::setRecord(int nutType, std::optional<play::Score> record) {
    if (play::NutType(nutType) == play::NutType::Touchy) labelTouchesValue->setText(record ? wholeNumber(*record) : "N/A");
    else labelTimeValue->setText(record ? twoDecimals(*record) + " Seconds" : "N/A");
}

} // namespace views
