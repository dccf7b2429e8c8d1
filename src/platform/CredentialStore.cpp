/*
 * Turns the credentials into one JSON text and back, and leaves sealing and storage to
 * CredentialSeal; nothing is cached between calls.
 */
#include "platform/CredentialStore.h"

#include "platform/CredentialSeal.h"

#include <nlohmann/json.hpp>

namespace platform {

CredentialStore::CredentialStore(std::string folder) : dataDir(std::move(folder)) {}

std::optional<Credentials> CredentialStore::read() const {
    auto text = CredentialSeal::open(dataDir);
    if (!text) return std::nullopt;
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    // The parsed json owns its strings, so the opened text can be wiped before any check returns
    // early.
    CredentialSeal::wipe(*text);
    // Malformed text, a missing field or a wrong type all read as no credentials, without an
    // exception.
    if (json.is_discarded() || !json.is_object() || !json.contains("token") || !json["token"].is_string() ||
        !json.contains("expDate") || !json["expDate"].is_number_integer())
        return std::nullopt;
    return Credentials{json["token"].get<std::string>(), TimePoint{json["expDate"].get<std::int64_t>()}};
}

bool CredentialStore::write(const Credentials& credentials) {
    std::string text = nlohmann::json{{"token", credentials.token}, {"expDate", credentials.expDate.epochMs}}.dump();
    const bool sealed = CredentialSeal::seal(dataDir, text);
    CredentialSeal::wipe(text);
    return sealed;
}

bool CredentialStore::clear() { return CredentialSeal::forget(dataDir); }

} // namespace platform
