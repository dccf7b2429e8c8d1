// CredentialStore: the protected store for the Facebook credentials ("token", "expDate"), kept as
// one JSON text sealed at rest by the platform (CredentialSeal.h): on the desktop with libsodium's
// secretbox in credentials.bin (mode 0600) under a key in its own 0600 file, credentials.key; in
// the browser with AES-GCM under a WebCrypto key that cannot be read out, both in IndexedDB. A
// store that is truncated, tampered with or sealed under another key reads as empty. Values never
// appear in any output.
#pragma once
#include "platform/LocalStore.h"

#include <optional>
#include <string>

namespace platform {

struct Credentials {
    std::string token;
    TimePoint expDate;
};

class CredentialStore {
public:
    // dataDir: where the desktop keeps its files (created on the first write); unused in the browser.
    explicit CredentialStore(std::string dataDir);

    std::optional<Credentials> read() const;
    bool write(const Credentials& credentials);
    bool clear();

private:
    std::string dataDir;
};

} // namespace platform
