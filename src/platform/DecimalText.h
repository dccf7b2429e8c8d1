// DecimalText: numbers to and from decimal text, the same in every locale: std::from_chars and
// std::to_chars where the C++ library has them for floating point, and where it does not (the web
// build's libc++) the classic-locale stream reader and the shortest printf text that reads back.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The whole text as a number, as std::from_chars reads one: no sign '+', no spaces; nothing else.
std::optional<double> readDecimal(std::string_view text);
// The shortest text that reads back as value: in plain decimals (fixed) or whichever is shorter.
std::string shortestDecimal(double value, bool fixed = false);

} // namespace platform
