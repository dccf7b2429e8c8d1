/*
 * Copies a SQLite database to another file, whether or not a service is running on it. backUp
 * tries for the database's lock: with it, this process copies through a .part file renamed at the
 * end; without it, one request line goes to the control socket and one answer line comes back. On
 * the service's side a single thread takes clients one after another, checks who asks and for
 * which file, and hands the copy to the store. Both sides check the target with checkBackupTarget.
 */
#include "server/operate/BackupControl.h"

#include "server/core/ServerLog.h"
#include "server/store/SqliteScoreStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace server {
namespace {

constexpr std::string_view askBackup = "backup ";
constexpr std::string_view badRequest = "the request must be \"backup /ABSOLUTE/PATH\"";
constexpr std::size_t longestRequest = 4096;

std::optional<sockaddr_un> socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: with Linux's 108 bytes of sun_path, a path of 107 bytes
    // passes and one of 108 is refused.
    if (path.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Reads one line (without its end) from fd, waiting at most seconds in all.
std::optional<std::string> readLine(int fd, int seconds) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The size is checked before each read, so at most 4096 + 512 bytes are ever held for a peer
    // that sends no line end.
    while (line.size() <= longestRequest) {
        // Worked out anew from one deadline before each poll, so bytes trickling in do not extend
        // the wait. A day is 86400000 ms, which still fits poll's int.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char buffer[512];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return std::nullopt;
        line.append(buffer, static_cast<std::size_t>(got));
        if (const auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
    }
    return std::nullopt;
}

void sendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL makes a peer that has hung up an error return; otherwise SIGPIPE would by
        // default end the whole process.
        const ssize_t put = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) return;
        sent += static_cast<std::size_t>(put);
    }
}

// The files the copy to file makes beside it while it grows; none is left once it is done.
std::vector<std::string> copyFiles(const std::string& file) {
    const std::string part = file + ".part";
    return {file, part, part + "-journal", part + "-wal", part + "-shm"};
}

// The copy made by this process, while it holds the file's lock in the service's stead.
Outcome copyDirectly(const std::string& databasePath, const std::string& file) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(databasePath.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails: it carries the message and must
        // still be closed. A null one means memory ran out.
        Outcome opened = Outcome::failed("cannot open " + databasePath + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory"));
        sqlite3_close_v2(raw);
        return opened;
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> source(raw, sqlite3_close_v2);
    const std::string part = file + ".part";
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    sqlite3* copyRaw = nullptr;
    Outcome copied = Outcome::ok();
    if (sqlite3_open_v2(part.c_str(), &copyRaw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        copied = Outcome::failed("cannot write " + part + ": " + (copyRaw ? sqlite3_errmsg(copyRaw) : "out of memory"));
    } else if (sqlite3_backup* run = sqlite3_backup_init(copyRaw, "main", source.get(), "main")) {
        // -1 copies all pages in one step, so only SQLITE_DONE means a whole copy; a busy database
        // is a failure here too, as nothing retries.
        const int status = sqlite3_backup_step(run, -1);
        sqlite3_backup_finish(run);
        if (status != SQLITE_DONE) copied = Outcome::failed(std::string("backing up: ") + sqlite3_errstr(status));
    } else {
        copied = Outcome::failed(std::string("backing up: ") + sqlite3_errmsg(copyRaw));
    }
    // Closed before the rename, while an error from the copying itself is kept over one from
    // closing.
    if (sqlite3_close_v2(copyRaw) != SQLITE_OK && copied) copied = Outcome::failed("closing " + part);
    if (copied) {
        std::error_code failed;
        // Both names are in one folder, so the rename replaces an older backup in one step; until
        // then that backup stays as it was.
        std::filesystem::rename(part, file, failed);
        if (failed) copied = Outcome::failed("cannot rename the backup to " + file + ": " + failed.message());
    }
    // file itself is spared: after a failure, whatever stands there was there before this copy
    // began.
    if (!copied)
        for (const auto& left : copyFiles(file))
            if (left != file) std::filesystem::remove(left, ignored);
    std::filesystem::remove(part + "-journal", ignored);
    return copied;
}

Outcome askService(const std::string& socketPath, const std::string& file) {
    const auto address = socketAddress(socketPath);
    if (!address) return Outcome::failed("the service's socket path is too long: " + socketPath);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Outcome::failed(std::string("cannot make a socket: ") + std::strerror(errno));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        const int error = errno;
        close(fd);
        return Outcome::failed("the service holds the database but does not answer on " + socketPath + ": " + std::strerror(error));
    }
    sendAll(fd, std::string(askBackup) + file + "\n");
    // A copy of a large file takes a while: a day is as long as anyone would wait.
    const auto answer = readLine(fd, 24 * 3600);
    close(fd);
    if (!answer) return Outcome::failed("the service did not answer");
    if (*answer == "ok") return Outcome::ok();
    return Outcome::failed(answer->starts_with("error ") ? answer->substr(6) : *answer);
}

} // namespace

std::string controlSocketPath(const std::string& databasePath) { return databasePath + ".control"; }

Outcome checkBackupTarget(const std::string& databasePath, const std::string& file) {
    if (file.empty() || file.front() != '/') return Outcome::failed("the backup's path must be absolute");
    // A line end in the path would cut the request line short. The cast matters where char is
    // signed: UTF-8 bytes from 0x80 up would be negative and count as below 0x20.
    if (std::any_of(file.begin(), file.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return Outcome::failed("the backup's path has a control character in it");
    // By name, the folders' links resolved, and by the file itself where both exist (a hard link).
    const auto resolved = [](const std::string& path) {
        std::error_code ignored;
        // The target need not exist yet: links are resolved in the part of the path that does, and
        // on an error the path is only tidied as text.
        const auto canonical = std::filesystem::weakly_canonical(path, ignored);
        return ignored ? std::filesystem::path(path).lexically_normal() : canonical;
    };
    const std::string base = resolved(databasePath).string();
    const std::string own[] = {base, base + "-wal", base + "-shm", base + "-journal", base + ".lock", base + ".control"};
    // Each file the copy would write is compared, not just the last name: with a database at
    // /d/a.part, a backup to /d/a would grow inside the database.
    for (const auto& written : copyFiles(file)) {
        const std::string target = resolved(written).string();
        struct stat at {};
        // lstat sees a symbolic link as itself, so one standing at the target is refused below as
        // not a regular file, wherever it leads.
        const bool exists = lstat(written.c_str(), &at) == 0;
        for (const auto& taken : own) {
            struct stat there {};
            const bool same = target == taken || (exists && stat(taken.c_str(), &there) == 0 && there.st_dev == at.st_dev &&
                                                  there.st_ino == at.st_ino);
            if (same) return Outcome::failed("the backup may not be written over the database or the files beside it (" + written + ")");
        }
        if (exists && !S_ISREG(at.st_mode))
            return Outcome::failed(written + " exists and is not a regular file: the backup writes only where a file may be replaced");
    }
    return Outcome::ok();
}

BackupListener::BackupListener(std::string path, SqliteScoreStore& scoreStore)
    : socketPath(std::move(path)), store(scoreStore) {
    const auto address = socketAddress(socketPath);
    if (!address) throw std::runtime_error("the backup socket's path is too long: " + socketPath);
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || pipe2(stopPipe, O_CLOEXEC) != 0) {
        const std::string error = std::strerror(errno);
        if (listener >= 0) close(listener);
        throw std::runtime_error("cannot make the backup socket: " + error);
    }
    // The store holds the file's lock, so a socket left here is a dead service's.
    unlink(socketPath.c_str());
    // Made without permissions for anyone but this user from the start, then bound.
    fchmod(listener, 0600);
    // bind creates the socket file under the umask: 0777 without 0177 leaves 0600. The mask
    // belongs to the whole process, so it is put back right after.
    const mode_t before = umask(0177);
    const int bound = bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    umask(before);
    if (bound != 0 || listen(listener, 8) != 0) {
        const std::string error = std::strerror(errno);
        close(listener);
        close(stopPipe[0]);
        close(stopPipe[1]);
        throw std::runtime_error("cannot listen on " + socketPath + ": " + error);
    }
    chmod(socketPath.c_str(), 0600);
    // Started last: serve uses the listener and the pipe at once, and a constructor that threw
    // with the thread running would end the process.
    thread = std::thread([this] { serve(); });
}

// The byte wakes serve from its poll; the descriptors are closed only after the join, as the
// thread uses them until then. serve looks at the pipe only between clients, so a copy under way
// is waited for, and the store must still be working.
BackupListener::~BackupListener() {
    const char stop = 's';
    [[maybe_unused]] const ssize_t written = write(stopPipe[1], &stop, 1);
    thread.join();
    close(listener);
    close(stopPipe[0]);
    close(stopPipe[1]);
    unlink(socketPath.c_str());
}

void BackupListener::serve() {
    pthread_setname_np(pthread_self(), "backup-control");
    for (;;) {
        pollfd ready[2] = {{listener, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (ready[1].revents) return;
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        answer(client);
        close(client);
    }
}

void BackupListener::answer(int client) {
    // Only this service's own user, or root, may have a file written as this user.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || (peer.uid != geteuid() && peer.uid != 0)) {
        sendAll(client, "error only the service's own user may ask for a backup\n");
        return;
    }
    // Clients are served one at a time, so one that sends nothing holds up the rest for at most 5
    // seconds. A missing line and an overlong one are both answered as malformed.
    const auto line = readLine(client, 5);
    const Checked<std::string> file = line ? backupRequestFile(*line, store.databasePath())
                                           : Checked<std::string>{std::nullopt, std::string(badRequest)};
    if (!file.value) {
        sendAll(client, "error " + file.reason + "\n");
        return;
    }
    std::promise<Outcome> copied;
    auto result = copied.get_future();
    store.backupThen(*file.value, [&copied](Outcome outcome) { copied.set_value(std::move(outcome)); });
    if (const Outcome outcome = result.get(); outcome) {
        logProblem("backed up the database to " + *file.value);
        sendAll(client, "ok\n");
    } else {
        logProblem("a backup failed: " + outcome.reason());
        sendAll(client, "error " + outcome.reason() + "\n");
    }
}

Checked<std::string> backupRequestFile(std::string_view line, const std::string& databasePath) {
    // starts_with also accepts a line that ends right after the prefix, so the size is tested
    // before the next character is read. "backup /srv/a.db" gives "/srv/a.db".
    if (!line.starts_with(askBackup) || line.size() == askBackup.size() || line[askBackup.size()] != '/')
        return {std::nullopt, std::string(badRequest)};
    std::string file(line.substr(askBackup.size()));
    if (Outcome target = checkBackupTarget(databasePath, file); !target) return {std::nullopt, target.reason()};
    return {std::move(file), {}};
}

Outcome backUp(const std::string& databasePath, const std::string& givenFile) {
    std::error_code failed;
    // Resolved on this side, as the service may run in another working directory and a relative
    // path is refused.
    const std::string file = std::filesystem::absolute(givenFile, failed).string();
    if (failed) return Outcome::failed("cannot resolve " + givenFile + ": " + failed.message());
    // Tested before the lock is opened, so a mistyped path gets no lock file made beside it.
    if (!std::filesystem::exists(databasePath)) return Outcome::failed("no database at " + databasePath);
    if (Outcome target = checkBackupTarget(databasePath, file); !target) return target;
    // The lock the service holds for the life of its store: free, the file is nobody's now.
    // Made here only when no service ever ran on the file, and then taken away again.
    const std::string lockPath = databasePath + ".lock";
    bool made = true;
    // O_EXCL tells whether this call created the file, and only then may it be removed again after
    // the copy.
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    if (lock < 0 && errno == EEXIST) {
        made = false;
        lock = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    }
    // LOCK_NB makes a held lock fail at once instead of waiting for as long as the service runs.
    // That failure, or a lock file that cannot be opened, leads on to askService. The lock is kept
    // through the whole copy and ends with the close.
    if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0) {
        Outcome copied = copyDirectly(databasePath, file);
        if (made) unlink(lockPath.c_str());   // still held: a service starting now makes its own
        close(lock);
        return copied;
    }
    if (lock >= 0) close(lock);
    return askService(controlSocketPath(databasePath), file);
}

} // namespace server
