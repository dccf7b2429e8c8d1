#include "views/Records.h"

#include "platform/DecimalText.h"

#include <cmath>
#include <system_error>

namespace views {

std::string recordKey(int level, int nutType) {
    return "level_" + std::to_string(level) + "_" + std::to_string(nutType);
}

std::optional<play::Score> recordFromStore(std::optional<double> stored) {
    if (!stored) return std::nullopt;
    const double value = *stored;
    if (!std::isfinite(value) || value < 0 || value > double(largestRecordHundredths) / 100.0) return std::nullopt;
    // The shortest decimal text that reads back as the same number, cut after two decimals.
    const std::string text = platform::shortestDecimal(value, true);
    if (text.empty()) return std::nullopt;
    const char* end = text.data() + text.size();
    std::int64_t hundredths = 0;
    const char* at = text.data();
    for (; at < end && *at != '.'; ++at) hundredths = hundredths * 10 + (*at - '0');
    if (at < end) ++at;
    for (int digit = 0; digit < 2; ++digit, ++at) hundredths = hundredths * 10 + (at < end ? *at - '0' : 0);
    return play::Score::fromHundredths(hundredths);
}

std::optional<play::Score> readRecord(platform::LocalStore::Session& store, int level, int nutType) {
    return recordFromStore(store.readReal(recordKey(level, nutType)));
}

std::string twoDecimals(play::Score score) {
    const std::int64_t value = score.hundredths();
    const std::int64_t cents = value % 100;
    return std::to_string(value / 100) + "." + char('0' + cents / 10) + char('0' + cents % 10);
}

std::string wholeNumber(play::Score score) { return std::to_string((score.hundredths() + 50) / 100); }

} // namespace views
