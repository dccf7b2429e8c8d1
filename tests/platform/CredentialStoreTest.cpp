// The credential store: sealed at rest, private to the user, and empty when anything is off.
#include "platform/CredentialStore.h"
#include "support/Headless.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace fs = std::filesystem;
using platform::CredentialStore;
using testsupport::TempDir;

namespace {

// Checks the store from both sides: through its own write(), read() and clear(), and by handling
// its two files directly. One test writes sample and inspects the files on disk, one damages them
// between write and read, and the last opens them with openAsStored() or plants a record with
// sealAsStored() for the store to read. Each scenario has its own TempDir, so no key or box
// carries over to the next.
const platform::Credentials sample{"EAAGm0PX4ZCpsBAsecret-token", platform::TimePoint{1'900'000'000'000}};

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Seals text as the store keeps it on the desktop, by libsodium's own calls: credentials.key holds
// the key, credentials.bin the nonce and then the box.
void sealAsStored(const TempDir& dir, const std::string& text) {
    // sodium_init() returns 1 when the library is already set up, so only a negative result is a
    // failure.
    ASSERT_GE(sodium_init(), 0);
    std::string key(crypto_secretbox_KEYBYTES, '\0');
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    // Nonce, tag and text take 24 + 16 + text bytes, so the 9 bytes of token=t0k make a file of
    // 49.
    std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + text.size(), '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(sealed.data());
    // The nonce has to be in place before the box is made, since sealing reads it from the front
    // of this same buffer and writes behind it.
    randombytes_buf(bytes, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(bytes + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(text.data()),
                          text.size(), bytes, reinterpret_cast<const unsigned char*>(key.data()));
    std::ofstream(dir.file("credentials.key"), std::ios::binary) << key;
    std::ofstream(dir.file("credentials.bin"), std::ios::binary) << sealed;
}

std::string openAsStored(const TempDir& dir) {
    const std::string key = contents(dir.file("credentials.key"));
    const std::string sealed = contents(dir.file("credentials.bin"));
    // Sizes are unsigned: without this check a file under 40 bytes would wrap the subtraction
    // below to a huge length.
    if (key.size() != crypto_secretbox_KEYBYTES || sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return "";
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
    std::string text(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(text.data()), bytes + crypto_secretbox_NONCEBYTES,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, bytes,
                                   reinterpret_cast<const unsigned char*>(key.data())) != 0)
        return "";
    return text;
}

} // namespace

TEST(CredentialStore, KeepsTheTokenSealedInPrivateFiles) {
    TempDir dir;
    CredentialStore store(dir.path());
    EXPECT_EQ(store.read(), std::nullopt);
    ASSERT_TRUE(store.write(sample));
    // A second store on the same folder has to get the token from the files, not from anything the
    // first one holds in memory.
    const auto read = CredentialStore(dir.path()).read();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->token, sample.token);
    EXPECT_EQ(read->expDate, sample.expDate);
    for (const char* name : {"credentials.bin", "credentials.key"}) {
        SCOPED_TRACE(name);
        struct stat info {};
        ASSERT_EQ(::stat(dir.file(name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(contents(dir.file(name)).find("secret-token"), std::string::npos);
    }
    ASSERT_TRUE(store.clear());
    EXPECT_EQ(store.read(), std::nullopt);
}

TEST(CredentialStore, ASpoiltFileReadsAsEmpty) {
    struct Case {
        const char* why;
        std::function<void(const TempDir&)> spoil;
    };
    const Case cases[] = {
        {"truncated", [](const TempDir& d) { fs::resize_file(d.file("credentials.bin"), 30); }},
        {"one byte flipped",
         [](const TempDir& d) {
             std::string bytes = contents(d.file("credentials.bin"));
             // The record for sample is 63 bytes, so the file has 103 and byte 51 is flipped. That
             // lies past the 40 bytes of nonce and tag, in the encrypted text, and the length
             // stays right, so only the tag gives the change away.
             bytes[bytes.size() / 2] ^= 0x01;
             std::ofstream(d.file("credentials.bin"), std::ios::binary | std::ios::trunc) << bytes;
         }},
        {"sealed under another key",
         [](const TempDir& d) {
             // The other folder has its own key. Only the box is copied over, so it is whole and
             // well formed but does not match the key file beside it.
             TempDir other;
             CredentialStore(other.path()).write(sample);
             fs::copy_file(other.file("credentials.bin"), d.file("credentials.bin"), fs::copy_options::overwrite_existing);
         }},
        {"key file missing", [](const TempDir& d) { fs::remove(d.file("credentials.key")); }},
        {"empty", [](const TempDir& d) { std::ofstream(d.file("credentials.bin"), std::ios::trunc).flush(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        CredentialStore store(dir.path());
        ASSERT_TRUE(store.write(sample));
        c.spoil(dir);
        EXPECT_EQ(store.read(), std::nullopt);
    }
}

TEST(CredentialStore, KeepsItsFileFormatAndReadsOnlyTheRecordItWrites) {
    {
        TempDir dir;
        ASSERT_TRUE(CredentialStore(dir.path()).write(sample));
        // Pins the sealed text byte for byte: expDate before token, no spaces, and the expiry as
        // the same whole number that sample was built from.
        EXPECT_EQ(openAsStored(dir), R"({"expDate":1900000000000,"token":"EAAGm0PX4ZCpsBAsecret-token"})");
    }
    struct Case {
        const char* why;
        std::string text;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {"as written, keys in any order", R"({ "token": "t0k", "expDate": 5 })", "t0k"},
        {"not JSON", "token=t0k", std::nullopt},
        {"not an object", R"(["t0k", 5])", std::nullopt},
        {"no expiry", R"({"token":"t0k"})", std::nullopt},
        {"a token that is no text", R"({"token":7,"expDate":5})", std::nullopt},
        {"an expiry that is no whole number", R"({"token":"t0k","expDate":5.5})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        // No store has written to this folder, so read() must work from the key and box planted
        // here.
        sealAsStored(dir, c.text);
        const auto read = CredentialStore(dir.path()).read();
        EXPECT_EQ(read.has_value(), c.token.has_value());
        if (read && c.token) {
            EXPECT_EQ(read->token, *c.token);
        }
    }
}
