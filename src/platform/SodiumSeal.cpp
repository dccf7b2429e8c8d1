// The desktop's credential seal: libsodium's secretbox (XSalsa20-Poly1305), the nonce ahead of the
// box in credentials.bin, the key in credentials.key, both written whole with mode 0600.
#include "platform/CredentialSeal.h"

#include "platform/Log.h"
#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace platform {
namespace {

using Bytes = std::vector<unsigned char>;

std::optional<Bytes> readFile(const std::string& path) {
    const auto text = readWholeFile(path);
    if (!text) return std::nullopt;
    return Bytes(text->begin(), text->end());
}

// Writes the whole file under a temporary name with mode 0600, syncs it, then renames it in place.
bool writePrivateFile(const std::string& path, const Bytes& data) {
    // The temporary name sits beside the target, so the rename stays within one file system and
    // replaces the old file in one step.
    const std::string temporary = path + ".tmp";
    ::unlink(temporary.c_str());
    // The mode applies only to a file that open creates, so a leftover is unlinked first and
    // O_EXCL refuses one that reappears.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n <= 0) break;
        written += std::size_t(n);
    }
    // Syncing before the rename keeps a crash from leaving the final name on data that never
    // reached the disk.
    const bool ok = written == data.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool sodiumReady() {
    // sodium_init returns 1 when the library is already set up, so only a negative result is
    // failure; the static keeps the first answer.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The key, made on first use. Nothing of it is ever printed.
std::optional<Bytes> loadKey(const std::string& dataDir, bool create) {
    const std::string path = dataDir + "/credentials.key";
    // A key file of any other length counts as no key: open() then gives up, while seal() writes a
    // new key over it.
    if (auto key = readFile(path); key && key->size() == crypto_secretbox_KEYBYTES) return key;
    if (!create) return std::nullopt;
    Bytes key(crypto_secretbox_KEYBYTES);
    crypto_secretbox_keygen(key.data());
    std::error_code error;
    std::filesystem::create_directories(dataDir, error);
    if (!writePrivateFile(path, key)) {
        logWarning("credential store: cannot write its key file");
        return std::nullopt;
    }
    return key;
}

} // namespace

std::optional<std::string> CredentialSeal::open(const std::string& dataDir) {
    if (!sodiumReady()) return std::nullopt;
    const auto key = loadKey(dataDir, false);
    const auto sealed = readFile(dataDir + "/credentials.bin");
    // The smallest file has a 24-byte nonce and a 16-byte tag, 40 bytes in all, and holds an empty
    // text; anything shorter would make the subtractions below wrap.
    if (!key || !sealed || sealed->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    const unsigned char* nonce = sealed->data();
    const unsigned char* box = sealed->data() + crypto_secretbox_NONCEBYTES;
    const std::size_t boxSize = sealed->size() - crypto_secretbox_NONCEBYTES;
    // A 50-byte file leaves a 26-byte box and so 10 bytes of text.
    std::string text(boxSize - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(text.data()), box, boxSize, nonce, key->data()) != 0)
        return std::nullopt;
    return text;
}

bool CredentialSeal::seal(const std::string& dataDir, const std::string& text) {
    if (!sodiumReady()) return false;
    const auto key = loadKey(dataDir, true);
    if (!key) return false;
    Bytes sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + text.size());
    // The key is kept from one seal to the next, so each box needs a nonce of its own.
    randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(text.data()),
                          text.size(), sealed.data(), key->data());
    return writePrivateFile(dataDir + "/credentials.bin", sealed);
}

// Leaves the key file in place; removing a file that is not there counts as success.
bool CredentialSeal::forget(const std::string& dataDir) {
    std::error_code error;
    std::filesystem::remove(dataDir + "/credentials.bin", error);
    return !error;
}

void CredentialSeal::wipe(std::string& text) { sodium_memzero(text.data(), text.size()); }

} // namespace platform
