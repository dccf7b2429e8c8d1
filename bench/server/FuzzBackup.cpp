// libFuzzer target: any line on the backup control socket, through the reading of the request and
// the refusal of targets that are no place for a copy, for a database in a folder of its own with
// its WAL, lock and a hard link beside it. Nothing is ever copied: checks that what is accepted is
// an absolute path without control characters, none of the database's own files, and nothing
// there that is not a regular file.
#include "server/BackupControl.h"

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
    std::string error;
    const std::string file = server::backupRequestFile(line, folder.db, error);
    if (!error.empty()) {
        if (!file.empty()) std::abort();   // a refusal leaves nothing to copy to
        return 0;
    }
    if (file.empty() || file.front() != '/') std::abort();
    for (const char c : file)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
    std::error_code ignored;
    const auto target = std::filesystem::weakly_canonical(file, ignored);
    for (const char* own : {"/scores.sqlite", "/scores.sqlite-wal", "/scores.sqlite.lock", "/hard.sqlite"})
        if (!ignored && target == std::filesystem::path(folder.dir + own)) std::abort();
    struct stat at {};
    if (lstat(file.c_str(), &at) == 0 && !S_ISREG(at.st_mode)) std::abort();
    return 0;
}
