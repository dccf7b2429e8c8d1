// ReplayPack: the replay kept with a best score, deflated (zlib) for the store. Replays are
// lines of small decimal numbers: the test plays pack to about three eighths of their text.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// The packed form of text; empty only for an empty text.
std::string packReplay(std::string_view text);

// The text packed, or nothing when packed is not a zlib stream that ends within most bytes of
// text (a damaged row, or one that would unpack to more than any replay may hold).
std::optional<std::string> unpackReplay(std::string_view packed, std::size_t most);

} // namespace server
