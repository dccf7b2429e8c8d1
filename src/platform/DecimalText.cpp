/*
 * Converts between doubles and decimal text, through <charconv> where the library supports it for
 * floating point and through streams and printf otherwise.
 */
#include "platform/DecimalText.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <system_error>

namespace platform {

std::optional<double> readDecimal(std::string_view text) {
    double value = 0;
#if defined(__cpp_lib_to_chars)
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "1.5x" stops at the x and is refused.
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
    return value;
#else
    // The stream would skip leading spaces and take a plus sign, so other characters are refused
    // first.
    if (text.empty() || text.find_first_not_of("0123456789.-eE") != std::string_view::npos) return std::nullopt;
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    in >> value;
    if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
    return value;
#endif
}

std::string shortestDecimal(double value, bool fixed) {
#if defined(__cpp_lib_to_chars)
    // Room for the largest double in fixed notation, which has 309 digits.
    char text[400];
    const auto written = fixed ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                               : std::to_chars(text, text + sizeof text, value);
    return written.ec == std::errc() ? std::string(text, written.ptr) : std::string();
#else
    // The fewest digits that read back as the same number (the process runs in the C locale).
    char text[400];
    // For 0.5 in fixed form, precision 0 does not read back as 0.5, and precision 1 gives "0.5"
    // and stops.
    for (int precision = fixed ? 0 : 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, fixed ? "%.*f" : "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
#endif
}

} // namespace platform
