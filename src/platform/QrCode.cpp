#include "platform/QrCode.h"

#include <qrencode.h>

#include <memory>

namespace platform {

std::optional<QrCode> QrCode::encode(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // Level M survives a smudged or glaring screen; version 0 lets the library pick the size.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code) return std::nullopt;
    QrCode result;
    result.size = code->width;
    result.dark.resize(std::size_t(code->width) * std::size_t(code->width));
    for (std::size_t i = 0; i < result.dark.size(); ++i) result.dark[i] = (code->data[i] & 1) != 0;
    return result;
}

} // namespace platform
