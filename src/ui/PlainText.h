// Text from outside the game (a friend's name, say) made fit to draw: only whole UTF-8
// characters, no control or bidirectional-formatting characters (which could break the line,
// reorder what follows or hide it), line breaks and tabs as spaces, at most maxCharacters.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

std::string plainText(std::string_view utf8, std::size_t maxCharacters);

// The byte length of the longest prefix of utf8 that ends on a character boundary and holds at
// most characters characters.
std::size_t prefixBytes(std::string_view utf8, std::size_t characters);

} // namespace ui
