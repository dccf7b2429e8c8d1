#include "views/RecordLines.h"

#include "views/Records.h"

namespace views {

void RecordLines::showPairOf(int nutType) {
    const bool touches = nutType == 2;
    timeHeading->setVisible(!touches);
    labelTimeValue->setVisible(!touches);
    touchesHeading->setVisible(touches);
    labelTouchesValue->setVisible(touches);
}

void RecordLines::setRecord(int nutType, std::optional<play::Score> record) {
    if (nutType == 2) labelTouchesValue->setText(record ? wholeNumber(*record) : "N/A");
    else labelTimeValue->setText(record ? twoDecimals(*record) + " Seconds" : "N/A");
}

} // namespace views
