/*
 * Turns real numbers into whole hundredths, and hundredths into text. Both fromRecord and nearest
 * take their digits from decimalOf, which writes the double out in decimal, so cutting and
 * rounding work on the digits a person would read. The text methods then need only integer
 * division and remainder, and they expect a value of zero or more.
 */
#include "views/Score.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace views {
namespace {

// The shortest decimal text that reads back as the same double, without an exponent, split into
// its whole part and its first three fraction digits (padded with zeros).
struct Decimal {
    long long whole = 0;
    int fraction[3] = {0, 0, 0};
};

std::optional<Decimal> decimalOf(double value) {
    if (!std::isfinite(value) || value < 0 || value > Score::maxHundredths / 100.0) return std::nullopt;
    // Fixed notation spells tiny values out in full: 5e-324 takes 326 characters, which fit.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (result.ec != std::errc()) return std::nullopt;
    Decimal decimal;
    const char* at = text;
    for (; at < result.ptr && *at != '.'; ++at) decimal.whole = decimal.whole * 10 + (*at - '0');
    if (at < result.ptr) ++at;
    for (int i = 0; i < 3 && at < result.ptr; ++i, ++at) decimal.fraction[i] = *at - '0';
    return decimal;
}

} // namespace

std::optional<Score> Score::fromRecord(double stored) {
    const auto decimal = decimalOf(stored);
    if (!decimal) return std::nullopt;
    return Score(decimal->whole * 100 + decimal->fraction[0] * 10 + decimal->fraction[1]);
}

std::optional<Score> Score::fromRecord(std::optional<double> stored) {
    return stored ? fromRecord(*stored) : std::nullopt;
}

std::optional<Score> Score::nearest(double value) {
    const auto decimal = decimalOf(value);
    if (!decimal) return std::nullopt;
    const long long cut = decimal->whole * 100 + decimal->fraction[0] * 10 + decimal->fraction[1];
    // The third digit alone decides: 1.005 lies just under the half in binary, but its text ends
    // in 5, so 100 becomes 101.
    return Score(decimal->fraction[2] >= 5 ? cut + 1 : cut);
}

std::string Score::shortest() const {
    std::string text = std::to_string(value / 100);
    const long long cents = value % 100;
    if (cents == 0) return text;
    text += '.';
    text += char('0' + cents / 10);
    // A last zero is dropped but an inner one stays: 3120 gives "31.2" and 3105 gives "31.05".
    if (cents % 10) text += char('0' + cents % 10);
    return text;
}

std::string Score::twoDecimals() const {
    const long long cents = value % 100;
    return std::to_string(value / 100) + "." + char('0' + cents / 10) + char('0' + cents % 10);
}

std::string Score::whole() const { return std::to_string((value + 50) / 100); }

} // namespace views
