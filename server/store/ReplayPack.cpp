#include "server/store/ReplayPack.h"

#include <zlib.h>

namespace server {

std::string packReplay(std::string_view text) {
    if (text.empty()) return {};
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string packed(size, '\0');
    // Level 6 packs a replay within a few per cent of 9 in half the time.
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), 6) != Z_OK)
        return {};   // only for want of memory, which the caller's allocations would have met first
    packed.resize(size);
    return packed;
}

std::optional<std::string> unpackReplay(std::string_view packed, std::size_t most) {
    if (packed.empty()) return std::nullopt;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    std::string text(most + 1, '\0');   // one byte more than allowed: reaching it means too long
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(text.data());
    stream.avail_out = static_cast<uInt>(text.size());
    const int status = inflate(&stream, Z_FINISH);
    const std::size_t produced = text.size() - stream.avail_out;
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole || produced > most) return std::nullopt;
    text.resize(produced);
    return text;
}

} // namespace server
