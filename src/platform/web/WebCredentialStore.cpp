// The credential store in the browser: the same JSON as on the desktop, sealed with AES-GCM under a
// WebCrypto key made non-extractable (its bytes can never be read out, not even by the page) and kept
// in IndexedDB beside the sealed text. page.js opens both before main; a write is sealed and stored
// in the background. Nothing goes to localStorage. A store that cannot be opened (no IndexedDB, a
// private window that refuses it) reads as empty and writes only for this visit.
#include "platform/CredentialStore.h"

#include "platform/web/WebPage.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>

namespace platform {

CredentialStore::CredentialStore(std::string folder) : dataDir(std::move(folder)) {}

std::optional<Credentials> CredentialStore::read() const {
    char* plain = qyCredentialsRead();
    if (!plain) return std::nullopt;
    const auto json = nlohmann::json::parse(plain, nullptr, false);
    std::memset(plain, 0, std::strlen(plain));
    std::free(plain);
    if (json.is_discarded() || !json.is_object() || !json.contains("token") || !json["token"].is_string() ||
        !json.contains("expDate") || !json["expDate"].is_number_integer())
        return std::nullopt;
    return Credentials{json["token"].get<std::string>(), TimePoint{json["expDate"].get<std::int64_t>()}};
}

bool CredentialStore::write(const Credentials& credentials) {
    std::string plain = nlohmann::json{{"token", credentials.token}, {"expDate", credentials.expDate.epochMs}}.dump();
    const bool written = qyCredentialsWrite(plain.c_str()) != 0;
    std::fill(plain.begin(), plain.end(), '\0');
    return written;
}

bool CredentialStore::clear() { return qyCredentialsWrite(nullptr) != 0; }

} // namespace platform
