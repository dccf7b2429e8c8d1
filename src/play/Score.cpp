/*
 * Turns scores into reals and text and back, working in whole hundredths throughout.
 */
#include "play/Score.h"

#include <cmath>
#include <cstdlib>

namespace play {

Score Score::fromReal(double real) {
    return Score(std::llround(real * 100.0));
}

std::optional<Score> Score::parse(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    // Fifteen digits keep the total under 10^17 once multiplied by 100, well inside 64 bits.
    if (whole.empty() || whole.size() > 15 || fraction.size() > 2) return std::nullopt;
    if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    std::int64_t hundredths = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        // A missing digit counts as zero, so "12.3" gives 30 hundredths, not 3.
        char c = i < fraction.size() ? fraction[i] : '0';
        if (c < '0' || c > '9') return std::nullopt;
        hundredths = hundredths * 10 + (c - '0');
    }
    std::int64_t total = value * 100 + hundredths;
    // The sign goes on last, because the whole part of "-0.5" is 0 and could not carry it; the
    // result is -50.
    return Score(negative ? -total : total);
}

std::string Score::toText() const {
    std::int64_t magnitude = std::llabs(value);
    std::string text = (value < 0 ? "-" : "") + std::to_string(magnitude / 100);
    int cents = static_cast<int>(magnitude % 100);
    if (cents == 0) return text;
    text += '.';
    text += static_cast<char>('0' + cents / 10);
    // Only a trailing zero is dropped: 1205 gives "12.05", 1230 "12.3".
    if (cents % 10 != 0) text += static_cast<char>('0' + cents % 10);
    return text;
}

} // namespace play
