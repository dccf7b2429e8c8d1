// readWholeFile: the whole content of a file, byte for byte, or nullopt when it cannot be opened.
// Header only and free of SDL, so that the play (replays) may read files through it too.
#pragma once
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace platform {

inline std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace platform
