// QrCode: the modules of a QR code for a text (libqrencode), for a phone to read an address off
// the screen. Dark modules are true; the quiet zone around the code is not included.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct QrCode {
    int size = 0;                        // modules a side
    std::vector<bool> dark;              // row by row, size * size

    bool at(int x, int y) const { return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
    // Nothing when the text cannot be encoded (empty, or too long for a QR code).
    static std::optional<QrCode> encode(const std::string& text);
};

} // namespace platform
