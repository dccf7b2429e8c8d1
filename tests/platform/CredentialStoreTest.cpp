// The credential store: sealed at rest, private to the user, and empty when anything is off.
#include "platform/CredentialStore.h"
#include "support/Headless.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace fs = std::filesystem;
using platform::CredentialStore;
using testsupport::TempDir;

namespace {

// The token holds the words "secret-token", which the first test looks for in the raw files.
const platform::Credentials sample{"EAAGm0PX4ZCpsBAsecret-token", platform::TimePoint{1'900'000'000'000}};

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so check that it
// exists before concluding that something is not in it.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(CredentialStore, KeepsTheTokenSealedInPrivateFiles) {
    TempDir dir;
    CredentialStore store(dir.path());
    EXPECT_EQ(store.read(), std::nullopt);
    ASSERT_TRUE(store.write(sample));
    // A second store on the same directory, so the values have to come from the files and not from
    // the memory of the one that wrote them.
    const auto read = CredentialStore(dir.path()).read();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->token, sample.token);
    EXPECT_EQ(read->expDate, sample.expDate);
    for (const char* name : {"credentials.bin", "credentials.key"}) {
        SCOPED_TRACE(name);
        struct stat info {};
        ASSERT_EQ(::stat(dir.file(name).c_str(), &info), 0);
        // The mask drops the file type bits; 0600 is reading and writing for the owner alone.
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
             // Flips the lowest bit of the middle byte; the length stays the same.
             bytes[bytes.size() / 2] ^= 0x01;
             std::ofstream(d.file("credentials.bin"), std::ios::binary | std::ios::trunc) << bytes;
         }},
        {"sealed under another key",
         [](const TempDir& d) {
             TempDir other;
             // The same credentials sealed in another directory, so the key is what does not
             // match.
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
        // The store that wrote the credentials is asked again, so it must go back to the files and
        // not remember them.
        EXPECT_EQ(store.read(), std::nullopt);
    }
}
