// The browser's credential seal: AES-GCM under a WebCrypto key made non-extractable (its bytes can
// never be read out, not even by the page), kept in IndexedDB beside the sealed text. page.js opens
// both before main; a seal is made and stored in the background. Nothing goes to localStorage. A
// store that cannot be opened (no IndexedDB, a private window that refuses it) opens as nothing
// and keeps a seal only for this visit.
#include "platform/CredentialSeal.h"

#include "platform/web/WebPage.h"

#include <cstdlib>

namespace platform {
namespace {

// Through a volatile pointer, so the stores are kept though the bytes are let go next.
void wipeBytes(char* data, std::size_t size) {
    volatile char* bytes = data;
    for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}

} // namespace

std::optional<std::string> CredentialSeal::open(const std::string&) {
    char* plain = qyCredentialsRead();
    if (!plain) return std::nullopt;
    std::string text(plain);
    wipeBytes(plain, text.size());
    std::free(plain);
    return text;
}

bool CredentialSeal::seal(const std::string&, const std::string& text) { return qyCredentialsWrite(text.c_str()) != 0; }

bool CredentialSeal::forget(const std::string&) { return qyCredentialsWrite(nullptr) != 0; }

void CredentialSeal::wipe(std::string& text) { wipeBytes(text.data(), text.size()); }

} // namespace platform
