// libFuzzer target: any line on the backup control socket, through the reading of the request and
// the refusal of targets that are no place for a copy, for a database in a folder of its own with
// its WAL, lock and a hard link beside it. Nothing is ever copied: checks that what is accepted is
// an absolute path without control characters, none of the database's own files, and nothing
// there that is not a regular file.
#include "server/operate/BackupControl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Folder {
    std::string dir = (std::filesystem::temp_directory_path() / ("quillaby-fuzz-backup-" + std::to_string(getpid()))).string();
    std::string db = dir + "/scores.sqlite";
    Folder() {
        std::filesystem::create_directories(dir + "/sub");
        for (const char* name : {"/scores.sqlite", "/scores.sqlite-wal", "/scores.sqlite.lock", "/other.sqlite"})
            std::ofstream(dir + name) << "x";
        std::error_code ignored;
        std::filesystem::create_hard_link(db, dir + "/hard.sqlite", ignored);
        std::filesystem::create_directory_symlink(dir, dir + "/again", ignored);
        mkfifo((dir + "/pipe").c_str(), 0600);
    }
    ~Folder() { std::filesystem::remove_all(dir); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Folder folder;
    // A leading '~' stands for the folder, so that the fuzzer reaches the files beside the database.
    std::string line(reinterpret_cast<const char*>(data), size);
    if (const auto mark = line.find('~'); mark != std::string::npos) line.replace(mark, 1, folder.dir);
    const auto checked = server::backupRequestFile(line, folder.db);
    if (!checked.value) {
        if (checked.reason.empty()) std::abort();   // a refusal says why
        return 0;
    }
    const std::string& file = *checked.value;
    if (file.empty() || file.front() != '/') std::abort();
    for (const char c : file)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
    // As the system would open it: the file itself where it exists, else its name in the folder it
    // would be made in (a path through a folder that does not exist makes nothing).
    struct stat target {};
    const bool exists = stat(file.c_str(), &target) == 0;
    std::error_code missing;
    const auto path = std::filesystem::path(file);
    const auto inFolder = std::filesystem::canonical(path.parent_path(), missing) / path.filename();
    for (const char* own : {"/scores.sqlite", "/scores.sqlite-wal", "/scores.sqlite.lock", "/hard.sqlite"}) {
        struct stat taken {};
        if (exists && stat((folder.dir + own).c_str(), &taken) == 0 && taken.st_dev == target.st_dev &&
            taken.st_ino == target.st_ino)
            std::abort();
        if (!exists && !missing && inFolder == std::filesystem::path(folder.dir + own)) std::abort();
    }
    struct stat at {};
    if (lstat(file.c_str(), &at) == 0 && !S_ISREG(at.st_mode)) std::abort();
    return 0;
}
