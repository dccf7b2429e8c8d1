/*
 * Walks UTF-8 text one character at a time to filter it or to find where a prefix ends. Both
 * public functions step by the length decode() reports and move on a single byte when it reports
 * 0, so malformed input can't stall them or send them past the end.
 */
#include "ui/PlainText.h"

namespace ui {
namespace {

// The character at utf8[at] and its length in bytes; length 0 for a malformed sequence
// (overlong, a surrogate, past U+10FFFF, or cut short).
std::pair<char32_t, std::size_t> decode(std::string_view utf8, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    // The lead byte gives the length and the top bits of the value. C0, C1 and F5 upwards can't
    // begin a valid character.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07;
    else return {0, 0};
    if (at + length > utf8.size()) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {0, 0};
        // Each following byte adds six bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        value = value << 6 | (byte(i) & 0x3F);
    }
    // Indexed by length. E0 82 A9 decodes to 0xA9, below 0x800, so it is an overlong form and is
    // refused.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0, 0};
    return {value, length};
}

bool isFormatting(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool isBreak(char32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

} // namespace

std::string plainText(std::string_view utf8, std::size_t maxCharacters) {
    std::string kept;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < utf8.size() && characters < maxCharacters;) {
        const auto [c, length] = decode(utf8, at);
        // Only one byte is skipped, so a cut-off sequence doesn't swallow the good character after
        // it: E2 41 still keeps the 41.
        if (length == 0) {
            ++at;   // a stray byte: dropped
            continue;
        }
        // Must come before isFormatting(), which also matches tabs and line ends and would drop
        // them. Each break becomes its own space, so "\r\n" gives two. Dropped characters don't
        // count towards the limit.
        if (isBreak(c)) {
            kept += ' ';
            ++characters;
        } else if (!isFormatting(c)) {
            kept.append(utf8.substr(at, length));
            ++characters;
        }
        at += length;
    }
    return kept;
}

// A malformed byte counts as one character. A result equal to the text's size means that the whole
// text is covered, which Label::cutToFit() uses to stop doubling.
std::size_t prefixBytes(std::string_view utf8, std::size_t characters) {
    std::size_t at = 0;
    for (std::size_t counted = 0; at < utf8.size() && counted < characters; ++counted) {
        const auto [c, length] = decode(utf8, at);
        at += length == 0 ? 1 : length;
    }
    return at;
}

} // namespace ui
