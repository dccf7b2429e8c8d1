/*
 * Encodes a plain square in memory, then patches the size fields of the JPEG so that its header
 * and its pixel data can disagree.
 */
#include "support/Pictures.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <vector>

namespace testsupport {

std::string makeJpeg(int side, int claimedSide) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, side, side, 24, SDL_PIXELFORMAT_RGB24);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 200, 40, 40));
    std::vector<char> buffer(64 * 1024);
    SDL_RWops* out = SDL_RWFromMem(buffer.data(), int(buffer.size()));
    IMG_SaveJPG_RW(surface, out, 0, 90);
    const auto size = std::size_t(SDL_RWtell(out));
    SDL_RWclose(out);
    SDL_FreeSurface(surface);
    std::string bytes(buffer.data(), size);
    // Looks for a frame header, 0xFF then 0xC0 to 0xC3. Height lies at +5 and width at +7, high
    // byte first: 5000 is written as 0x13, 0x88.
    for (std::size_t at = 2; at + 9 < bytes.size(); ++at)
        if (std::uint8_t(bytes[at]) == 0xFF && (std::uint8_t(bytes[at + 1]) & 0xFC) == 0xC0) {
            for (std::size_t i : {at + 5, at + 7}) {
                bytes[i] = char(claimedSide >> 8);
                bytes[i + 1] = char(claimedSide & 0xFF);
            }
            break;
        }
    return bytes;
}

} // namespace testsupport
