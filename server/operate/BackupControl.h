// BackupControl: `quillaby-scores backup` and the running service it asks. A service on SQLite
// listens on a Unix socket beside the file (PATH.control, mode 0600, its own user and root
// only); the command asks it for a copy, which the store makes between its commits, and is
// answered once the copy is whole. When no service holds the file the command copies it itself.
#pragma once
#include "server/core/Outcome.h"
#include "server/core/Validation.h"

#include <string>
#include <string_view>
#include <thread>

namespace server {

class SqliteScoreStore;

// The socket of the service on the SQLite file at databasePath.
std::string controlSocketPath(const std::string& databasePath);

class BackupListener {
public:
    // Listens at once; store is borrowed and outlives the listener. Throws std::runtime_error.
    BackupListener(std::string socketPath, SqliteScoreStore& store);
    ~BackupListener();                    // stops listening and removes the socket
    BackupListener(const BackupListener&) = delete;
    BackupListener& operator=(const BackupListener&) = delete;

private:
    void serve();
    void answer(int client);

    std::string socketPath;
    SqliteScoreStore& store;
    int listener = -1;
    int stopPipe[2] = {-1, -1};
    std::thread thread;
};

// Whether file may receive a copy of the SQLite database at databasePath, and if not why not:
// file must be an absolute path without control characters; it must not be the database, its WAL,
// the WAL's index, its journal, lock or control socket, nor may the copy's own files beside it
// (FILE.part and its journal) be one of them; and what exists there must be a regular file.
Outcome checkBackupTarget(const std::string& databasePath, const std::string& file);

// The file a request line on the control socket asks the service on databasePath to copy its
// database to ("backup /ABSOLUTE/PATH", without its line end), or why it is refused.
Checked<std::string> backupRequestFile(std::string_view line, const std::string& databasePath);

// Copies the SQLite database at databasePath into file: through the service that holds it, or
// directly when none does. Ok once file is whole, else failed with the one-line reason.
Outcome backUp(const std::string& databasePath, const std::string& file);

} // namespace server
