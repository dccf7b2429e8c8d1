/*
 * Makes a uniquely named folder and removes its whole tree on destruction. If the first removal
 * fails, the owner's rights are restored from the top down and removal is tried once more; a
 * second failure is ignored, since a destructor must not throw.
 */
#include "support/TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// Gives the owner back every right on a folder and the folders below it, so that it can be removed.
void reopen(const fs::path& dir) {
    std::error_code error;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, error);
    for (fs::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
        // A folder needs its rights back before it can be listed. Links are not followed, so
        // folders outside the tree keep their permissions.
        if (entry->is_directory(error) && !entry->is_symlink(error)) reopen(entry->path());
    }
}

} // namespace

TempDir::TempDir() {
    std::error_code error;
    const fs::path parent = fs::temp_directory_path(error);
    if (error) throw std::runtime_error("cannot make a temporary folder: " + error.message());
    std::string pattern = (parent / "quillaby-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder in " + parent.string() + ": " + std::strerror(errno));
    // mkdtemp has replaced the X's in place, so the real name is known only now.
    dir = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    fs::remove_all(dir, error);
    if (error) {
        reopen(dir);
        fs::remove_all(dir, error);
    }
}

} // namespace testsupport
