// CredentialStore: the protected store for the Facebook credentials ("token", "expDate"),
// encrypted at rest with libsodium's secretbox in credentials.bin (mode 0600) under a key kept in
// its own 0600 file. A file that is truncated, tampered with or sealed under another key reads as
// empty. Values never appear in any output.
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
    explicit CredentialStore(std::string dataDir);

    std::optional<Credentials> read() const;
    bool write(const Credentials& credentials);
    bool clear();

private:
    std::string dataDir;
};

} // namespace platform
