// CredentialSeal: how the platform keeps the credential store's text sealed at rest, one
// implementation per platform: libsodium's secretbox in files of the data folder on the desktop
// (SodiumSeal.cpp), AES-GCM under a WebCrypto key in IndexedDB in the browser (web/PageSeal.cpp).
// CredentialStore makes and reads the text; a seal never looks inside it.
#pragma once
#include <optional>
#include <string>

namespace platform {

struct CredentialSeal {
    // The text last sealed; nothing when there is none or it cannot be opened (spoilt, another key).
    static std::optional<std::string> open(const std::string& dataDir);
    static bool seal(const std::string& dataDir, const std::string& text);
    static bool forget(const std::string& dataDir);
    // Overwrites a copy of the text before it is let go, in a way the compiler keeps.
    static void wipe(std::string& text);
};

} // namespace platform
