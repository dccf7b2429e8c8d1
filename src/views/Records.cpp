/*
 * Turns the numbers and replay texts of the local store into scores and plays, and scores into the
 * words a screen shows. A stored number goes through decimalRecord, which works on its decimal
 * digits; from there on it is a count of whole hundredths, so the text functions need integer
 * arithmetic alone. A record and its replay lie under two keys built from the same level and nut
 * type, and a stored value that fails a check reads as absent.
 */
#include "views/Records.h"

#include "platform/Contract.h"
#include "platform/DecimalText.h"

#include <cmath>
#include <system_error>

namespace views {

std::string recordKey(int level, int nutType) {
    QUILLABY_EXPECT(level >= 1 && level <= 3 && nutType >= 1 && nutType <= 3,
                    "a record is of a level and nut type 1 to 3");
    return "level_" + std::to_string(level) + "_" + std::to_string(nutType);
}

namespace {

// The stored real in whole hundredths, read from the shortest decimal text that reads back as
// the same number: cut after two decimals, or rounded to `decimals` (2 or 0) places with an exact
// half going up, so that 1.005 rounds to 1.01 although its binary value lies just below.
std::optional<play::Score> decimalRecord(std::optional<double> stored, bool round, int decimals) {
    if (!stored) return std::nullopt;
    const double value = *stored;
    // The upper bound also limits the digits before the point, so hundredths stays far from
    // overflow in the loops below.
    if (!std::isfinite(value) || value < 0 || value > double(largestRecordHundredths) / 100.0) return std::nullopt;
    const std::string text = platform::shortestDecimal(value, true);
    if (text.empty()) return std::nullopt;
    const char* end = text.data() + text.size();
    // Past the end of the text a digit counts as 0, so "29" gives 2900 and "31.2" gives 3120.
    const auto digitAt = [&](const char* at) { return at < end ? *at - '0' : 0; };
    std::int64_t hundredths = 0;
    const char* at = text.data();
    for (; at < end && *at != '.'; ++at) hundredths = hundredths * 10 + (*at - '0');
    if (at < end) ++at;
    for (int digit = 0; digit < decimals; ++digit, ++at) hundredths = hundredths * 10 + digitAt(at);
    // One digit decides, because the text is decimal: 1.005 has gathered 100 and meets the 5,
    // giving 101, while 7.49 to no places meets the 4 and stays 7.
    if (round && digitAt(at) >= 5) ++hundredths;
    // Brings a score read to no places back to hundredths: 8 becomes 800.
    for (int digit = decimals; digit < 2; ++digit) hundredths *= 10;
    return play::Score::fromHundredths(hundredths);
}

} // namespace

std::optional<play::Score> recordFromStore(std::optional<double> stored) { return decimalRecord(stored, false, 2); }

std::optional<play::Score> roundedRecordFromStore(std::optional<double> stored, int decimals) {
    QUILLABY_EXPECT(decimals == 2 || decimals == 0, "a record shows to two places or to none");
    return decimalRecord(stored, true, decimals);
}

std::optional<play::Score> readRecord(platform::LocalStore::Session& store, int level, int nutType) {
    return recordFromStore(store.readReal(recordKey(level, nutType)));
}

std::string recordReplayKey(int level, int nutType) {
    QUILLABY_EXPECT(level >= 1 && level <= 3 && nutType >= 1 && nutType <= 3,
                    "a record is of a level and nut type 1 to 3");
    return "replay_" + std::to_string(level) + "_" + std::to_string(nutType);
}

std::optional<play::Replay> readRecordReplay(platform::LocalStore::Session& store, int level, int nutType) {
    const auto text = store.readText(recordReplayKey(level, nutType));
    if (!text) return std::nullopt;
    std::string error;
    auto replay = play::Replay::parse(*text, error);
    if (!replay || replay->level != level || replay->nutType != nutType) return std::nullopt;
    return replay;
}

void writeRecordReplay(platform::LocalStore::Session& store, int level, int nutType, const std::optional<play::Replay>& replay) {
    // A replay of another level or nut type is treated like none: the key is cleared, and the text
    // stored there before goes with it.
    if (replay && replay->level == level && replay->nutType == nutType) store.write(recordReplayKey(level, nutType), replay->toText());
    else store.clear(recordReplayKey(level, nutType));
}

std::string twoDecimals(play::Score score) {
    const std::int64_t value = score.hundredths();
    const std::int64_t cents = value % 100;
    // The two cents digits are written singly to keep a leading zero: 2905 gives "29.05".
    return std::to_string(value / 100) + "." + char('0' + cents / 10) + char('0' + cents % 10);
}

namespace {

std::string withCommas(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Working from the right leaves the positions still to come unmoved: 1234567 takes a comma at
    // 4, then at 1. The index is signed so that a short number starts at or below 0 and skips the
    // loop.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

} // namespace

std::string placeText(std::uint64_t place, std::uint64_t of) {
    const char* suffix = "th";
    // 11, 12 and 13 keep "th" in every hundred, so 111 gives "111th" but 121 gives "121st".
    if (place % 100 < 11 || place % 100 > 13) {
        if (place % 10 == 1) suffix = "st";
        else if (place % 10 == 2) suffix = "nd";
        else if (place % 10 == 3) suffix = "rd";
    }
    return withCommas(place) + suffix + " of " + withCommas(of);
}

std::string wholeNumber(play::Score score) { return std::to_string((score.hundredths() + 50) / 100); }

} // namespace views
