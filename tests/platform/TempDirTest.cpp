// The one temporary folder of the tests, the benchmarks and the tools: it goes with everything in
// it, and where none can be made it says so instead of handing out a folder it does not own.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

TEST(TempDir, GoesWithItsContentsEvenWhereTheirPermissionsWereTakenAway) {
    std::string path;
    {
        testsupport::TempDir dir;
        path = dir.path();
        fs::create_directories(dir.file("inner/deeper"));
        std::ofstream(dir.file("inner/deeper/file")) << "x";
        fs::permissions(dir.file("inner"), fs::perms::owner_read);
        fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
        testsupport::TempDir other;
        EXPECT_NE(other.path(), path);
    }
    std::error_code error;
    EXPECT_FALSE(fs::exists(path, error));
    if (fs::exists(path, error)) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
        fs::permissions(path + "/inner", fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(path, error);
    }
}

TEST(TempDir, ThrowsWhereNoFolderCanBeMade) {
    testsupport::TempDir parent;
    const std::string notAFolder = parent.file("plain-file");
    std::ofstream(notAFolder) << "x";
    const char* before = std::getenv("TMPDIR");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    setenv("TMPDIR", (notAFolder + "/below").c_str(), 1);
    try {
        testsupport::TempDir dir;
        ADD_FAILURE() << "made " << dir.path();
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("cannot make a temporary folder"), std::string::npos) << error.what();
    }
    if (saved) setenv("TMPDIR", saved->c_str(), 1);
    else unsetenv("TMPDIR");
}
