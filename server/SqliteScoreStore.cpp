#include "server/SqliteScoreStore.h"

#include "server/Validation.h"

#include <sqlite3.h>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace server {
namespace {

constexpr int schemaVersion = 1;

struct DbCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw StoreError("sqlite: " + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

void execute(sqlite3* db, const char* sql, const char* what) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, what);
}

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        fail(db, std::string("preparing ") + sql);
    return Statement(statement);
}

// Brings an empty or older database up to schemaVersion; refuses one made by a newer program.
void migrate(sqlite3* db) {
    execute(db, "BEGIN IMMEDIATE", "starting the schema check");
    try {
        execute(db, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
                "creating schema_version");
        auto read = prepare(db, "SELECT max(version) FROM schema_version");
        int version = 0;
        if (sqlite3_step(read.get()) == SQLITE_ROW) version = sqlite3_column_int(read.get(), 0);
        read.reset();
        if (version > schemaVersion)
            throw StoreError("sqlite: the database has schema version " + std::to_string(version) +
                             ", newer than this program's " + std::to_string(schemaVersion));
        if (version < 1) {
            execute(db,
                    "CREATE TABLE scores (nut INTEGER NOT NULL, lvl INTEGER NOT NULL, uid TEXT NOT NULL,"
                    // uid first: key comparisons then mostly end at the first column.
                    " hundredths INTEGER NOT NULL, PRIMARY KEY (uid, nut, lvl)) WITHOUT ROWID",
                    "creating scores");
            execute(db, "INSERT INTO schema_version (version) VALUES (1)", "recording the schema version");
        }
        execute(db, "COMMIT", "committing the schema");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace

struct SqliteScoreStore::Connection {
    std::unique_ptr<sqlite3, DbCloser> db;
    Statement upsert;
    Statement begin;    // prepared once: parsing them at every commit costs the writer more than the rows
    Statement commit;
};

SqliteScoreStore::SqliteScoreStore(std::string file, bool durableAgainstPowerLoss) : path(std::move(file)) {
    // SQLite's memory statistics take one process-wide lock on every allocation, which readers
    // on many threads would queue for. Only possible before SQLite's first use; later it is a no-op.
    static std::once_flag configured;
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    const std::string lockPath = path + ".lock";
    lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (lockFd < 0) {
        const int error = errno;
        if (error == EROFS || error == EACCES)
            throw StoreError("sqlite: cannot write next to " + path + " (" + std::strerror(error) +
                             "): the service needs to write the database and its lock file");
        throw StoreError("sqlite: cannot open " + lockPath + ": " + std::strerror(error));
    }
    if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        close(lockFd);
        throw StoreError("sqlite: " + path + " is in use by another process");
    }
    try {
        writer = connect();
    } catch (...) {
        close(lockFd);
        throw;
    }
    auto* db = writer->db.get();
    if (sqlite3_db_readonly(db, "main") == 1) {
        close(lockFd);
        throw StoreError("sqlite: " + path + " is read-only: the service needs to write it");
    }
    // In WAL mode a commit is in the log file before it returns, so synchronous=NORMAL keeps
    // every answered submission through a crash of the process; FULL also syncs the disk.
    // The lock file makes this the file's only user, so SQLite may keep its locks (and the WAL
    // index) for the whole run instead of taking them at every commit.
    execute(db, "PRAGMA locking_mode=EXCLUSIVE", "taking the database for this process");
    execute(db, "PRAGMA journal_mode=WAL", "switching to WAL");
    execute(db, durableAgainstPowerLoss ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", "setting synchronous");
    // A checkpoint syncs the disk twice while the writer, and every submission waiting on it,
    // stands still; rows of random uids add about a page of log each, so SQLite's default of
    // 1,000 pages checkpointed every few dozen commits under load. 10,000 (about 40 MB of log)
    // syncs a tenth as often and copies each page that changed several times once.
    execute(db, "PRAGMA wal_autocheckpoint=10000", "setting the checkpoint interval");
    migrate(db);
    loadIndex();
    writer->upsert = prepare(db,
        "INSERT INTO scores (nut, lvl, uid, hundredths) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT (uid, nut, lvl) DO UPDATE SET hundredths = excluded.hundredths"
        " WHERE excluded.hundredths < scores.hundredths");
    writer->begin = prepare(db, "BEGIN IMMEDIATE");
    writer->commit = prepare(db, "COMMIT");
    writerThread = std::thread([this] { writeLoop(); });
}

SqliteScoreStore::~SqliteScoreStore() {
    queue.close();
    writerThread.join();
    writer.reset();
    close(lockFd);
}

std::unique_ptr<SqliteScoreStore::Connection> SqliteScoreStore::connect() const {
    sqlite3* raw = nullptr;
    const int status = sqlite3_open_v2(path.c_str(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto connection = std::make_unique<Connection>();
    connection->db.reset(raw);
    if (status != SQLITE_OK) fail(raw, "opening " + path);
    sqlite3_busy_timeout(raw, 5000);
    return connection;
}

void SqliteScoreStore::loadIndex() {
    auto all = prepare(writer->db.get(), "SELECT uid, nut, lvl, hundredths FROM scores");
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(all.get())) == SQLITE_ROW) {
        const int nutType = sqlite3_column_int(all.get(), 1);
        const int level = sqlite3_column_int(all.get(), 2);
        if (nutType < 1 || nutType > 3 || level < 1 || level > 3) continue;   // not a row this program wrote
        const auto* uid = reinterpret_cast<const char*>(sqlite3_column_text(all.get(), 0));
        if (uid && isUid(uid)) index.keepLowest(uid, nutType, level, sqlite3_column_int64(all.get(), 3));
    }
    if (status != SQLITE_DONE) fail(writer->db.get(), "reading the scores");
}

void SqliteScoreStore::submit(const SubmittedScore& score) { submitAndWait(score); }


void SqliteScoreStore::submitThen(SubmittedScore score, std::function<void(std::string)> done) {
    Pending pending{std::move(score), std::move(done)};
    if (!queue.push(pending)) pending.done("sqlite: the store is closing");
}

void SqliteScoreStore::readyThen(std::function<void(std::string)> done) {
    {
        std::lock_guard lock(healthMutex);
        if (std::chrono::steady_clock::now() - lastWrite < std::chrono::seconds(1)) {
            const std::string error = lastWriteError;
            done(error);
            return;
        }
    }
    Pending probe{{}, std::move(done), true};
    if (!queue.push(probe)) probe.done("sqlite: the store is closing");
}

void SqliteScoreStore::writeLoop() {
    pthread_setname_np(pthread_self(), "sqlite-writer");
    std::vector<Pending> batch;
    while (queue.take(batch)) commit(batch);   // until closed, and every submission has been answered
}

std::string SqliteScoreStore::fileMoved() const {
    auto* db = writer->db.get();
    int moved = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
        return "sqlite: " + path + " has been deleted or moved; restart the service on the file it should keep";
    sqlite3_file* wal = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) == SQLITE_OK && wal && wal->pMethods &&
        wal->pMethods->xFileControl(wal, SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
        return "sqlite: " + path + "-wal has been deleted or moved; restart the service on the file it should keep";
    return {};
}

std::uint64_t SqliteScoreStore::freeBytes() const {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    struct statvfs disk {};
    if (statvfs(folder.empty() ? "." : folder.c_str(), &disk) != 0) return 0;
    // Root may write into the blocks the file system keeps back from others.
    return static_cast<std::uint64_t>(geteuid() == 0 ? disk.f_bfree : disk.f_bavail) * disk.f_frsize;
}

void SqliteScoreStore::commit(std::vector<Pending>& batch) {
    auto* db = writer->db.get();
    auto* upsert = writer->upsert.get();
    const bool probesOnly = std::all_of(batch.begin(), batch.end(), [](const Pending& p) { return p.probe; });
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t submissions = 0, lowered = 0;
    std::string error;
    try {
        // A commit to a file that the next start will not open would be lost with it.
        if (vanished.empty()) vanished = fileMoved();
        if (!vanished.empty()) throw StoreError(vanished);
        if (probesOnly && fullWithFree && freeBytes() <= *fullWithFree)
            throw StoreError("sqlite: the disk holding " + path + " is full");
        const auto run = [db](sqlite3_stmt* statement, const char* what) {
            const int status = sqlite3_step(statement);
            sqlite3_reset(statement);
            if (status != SQLITE_DONE) fail(db, what);
        };
        run(writer->begin.get(), "starting a write");
        if (probesOnly) {
            // Rewrites a row as it is: the commit appends to the WAL as a submission's would.
            execute(db, "UPDATE schema_version SET version = version", "checking that the file takes a write");
        }
        for (const Pending& pending : batch) {
            if (pending.probe) continue;
            sqlite3_bind_int(upsert, 1, pending.nutType);
            sqlite3_bind_int(upsert, 2, pending.level);
            sqlite3_bind_text(upsert, 3, pending.uid.data(), static_cast<int>(pending.uid.size()), SQLITE_STATIC);
            sqlite3_bind_int64(upsert, 4, pending.hundredths);
            const int status = sqlite3_step(upsert);
            sqlite3_reset(upsert);
            if (status != SQLITE_DONE) fail(db, "storing a score");
            ++submissions;
            lowered += sqlite3_changes(db) > 0;   // none when the stored score was as low already
        }
        run(writer->commit.get(), "committing scores");
        // Deleted or moved while this commit ran: it went into a file no one will open again.
        if (vanished = fileMoved(); !vanished.empty()) throw StoreError(vanished);
        fullWithFree.reset();
    } catch (const StoreError& failure) {
        if (sqlite3_errcode(db) == SQLITE_FULL) fullWithFree = freeBytes();
        if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        error = failure.what();
    }
    if (!error.empty()) {
        counted.writeErrors.add();
    } else if (submissions > 0) {
        counted.stored.add(lowered);
        counted.notBetter.add(submissions - lowered);
        counted.batchSizes.observe(static_cast<double>(submissions));
        counted.commitSeconds.observe(std::chrono::steady_clock::now() - started);
    }
    {
        std::lock_guard lock(healthMutex);
        lastWriteError = error;
        lastWrite = std::chrono::steady_clock::now();
    }
    if (error.empty()) updateIndex(batch);
    for (Pending& pending : batch) pending.done(error);
}

void SqliteScoreStore::updateIndex(const std::vector<Pending>& batch) {
    // Only this thread changes the index, so it may read it without the lock while it builds a
    // larger copy; queries wait for the swap alone, and the old table is freed after it.
    if (index.needsGrowthFor(batch.size())) {
        ScoreIndex bigger = index.grownFor(batch.size());
        if (growingHook) growingHook();
        std::unique_lock lock(indexMutex);
        std::swap(index, bigger);
        lock.unlock();
        bigger.releaseGradually();
    }
    // In slices, so that a large batch never holds queries for long.
    constexpr std::size_t slice = 64;
    for (std::size_t start = 0; start < batch.size(); start += slice) {
        std::unique_lock lock(indexMutex);
        for (std::size_t i = start; i < std::min(batch.size(), start + slice); ++i)
            if (!batch[i].probe) index.keepLowest(batch[i].uid, batch[i].nutType, batch[i].level, batch[i].hundredths);
    }
}

std::vector<BestScore> SqliteScoreStore::best(int nutType, int level, const std::vector<std::string>& uids) {
    std::vector<BestScore> found;
    found.reserve(uids.size());
    if (nutType < 1 || nutType > 3 || level < 1 || level > 3) return found;
    std::shared_lock lock(indexMutex);
    index.findAll(nutType, level, uids, found);
    return found;
}

} // namespace server
