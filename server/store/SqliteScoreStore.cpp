#include "server/store/SqliteScoreStore.h"

#include "server/core/ServerLog.h"
#include "server/core/Validation.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string_view>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace server {
namespace {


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

// Writes what the system holds of path (a file or a folder) to the disk.
Outcome syncFile(const std::string& path) {
    const int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Outcome::failed("sqlite: cannot open " + path + " to sync it: " + std::strerror(errno));
    const int synced = fsync(fd);
    const int error = errno;
    close(fd);
    return synced == 0 ? Outcome::ok() : Outcome::failed("sqlite: syncing " + path + ": " + std::strerror(error));
}

// Whether the key of scores begins with uid. The first release keyed it (nut, lvl, uid) and the
// next ones (uid, nut, lvl) under the same version 1.
bool keyedByUidFirst(sqlite3* db) {
    auto first = prepare(db, "SELECT name FROM pragma_table_info('scores') WHERE pk = 1");
    return sqlite3_step(first.get()) == SQLITE_ROW &&
           std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(first.get(), 0))) == "uid";
}

// A step of the schema: what it does, in the log's words, its SQL, and whether a database needs
// it (nullptr: every database does).
struct Migration {
    const char* what;
    const char* sql;
    bool (*needed)(sqlite3* db);
};

// The schema's versions in order: a database at version N takes every step after the N-th at
// start, each in a transaction of its own with the version it reaches. A released step is never
// changed; a change of schema is a new step at the end.
constexpr std::array<Migration, 3> migrations = {{
    // 1: the best scores. uid first: key comparisons then mostly end at the first column.
    {"creating the scores table",
     "CREATE TABLE scores (nut INTEGER NOT NULL, lvl INTEGER NOT NULL, uid TEXT NOT NULL,"
     " hundredths INTEGER NOT NULL, PRIMARY KEY (uid, nut, lvl)) WITHOUT ROWID",
     nullptr},
    // 2: the verified play behind each best score, packed; NULL for a score kept without one.
    {"adding the replay column", "ALTER TABLE scores ADD COLUMN replay BLOB", nullptr},
    // 3: the first release's table, keyed (nut, lvl, uid), copied into one keyed as step 1 keys
    // it now, so that every database of version 3 is alike. Others have nothing to do.
    {"keying the first release's scores by uid first",
     "CREATE TABLE scores_keyed (nut INTEGER NOT NULL, lvl INTEGER NOT NULL, uid TEXT NOT NULL,"
     " hundredths INTEGER NOT NULL, replay BLOB, PRIMARY KEY (uid, nut, lvl)) WITHOUT ROWID;"
     "INSERT INTO scores_keyed (nut, lvl, uid, hundredths, replay) SELECT nut, lvl, uid, hundredths, replay FROM scores;"
     "DROP TABLE scores;"
     "ALTER TABLE scores_keyed RENAME TO scores",
     [](sqlite3* db) { return !keyedByUidFirst(db); }},
}};
constexpr int newestVersion = static_cast<int>(migrations.size());

// The version of the database, 0 when it has none yet, read whole: a narrower read would wrap a
// corrupt row into range. nullopt when the row is not a whole number.
std::optional<std::int64_t> readVersion(sqlite3* db) {
    auto read = prepare(db, "SELECT max(version) FROM schema_version");
    if (sqlite3_step(read.get()) != SQLITE_ROW) return 0;
    const int type = sqlite3_column_type(read.get(), 0);
    if (type != SQLITE_INTEGER && type != SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(read.get(), 0);
}

constexpr const char* notWhole = "the database's schema version is not a whole number; it is no database of this program";

// Brings an empty or older database up to newestVersion, one log line a step; refuses one made by
// a newer program. The version reached.
int migrate(sqlite3* db) {
    const auto inTransaction = [db](const std::function<void()>& work) {
        execute(db, "BEGIN IMMEDIATE", "starting a schema change");
        try {
            work();
            execute(db, "COMMIT", "committing a schema change");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    };
    std::optional<std::int64_t> version;
    inTransaction([&] {
        execute(db, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", "creating schema_version");
        version = readVersion(db);
    });
    if (!version) throw StoreError(std::string("sqlite: ") + notWhole);
    checkSchemaVersion("sqlite", *version, newestVersion);
    for (int next = static_cast<int>(*version) + 1; next <= newestVersion; ++next) {
        const Migration& step = migrations[static_cast<std::size_t>(next - 1)];
        const auto started = std::chrono::steady_clock::now();
        bool ran = false;
        inTransaction([&] {
            if (!step.needed || step.needed(db)) {
                execute(db, step.sql, ("taking the schema to version " + std::to_string(next)).c_str());
                ran = true;
            }
            const std::string record = "INSERT INTO schema_version (version) VALUES (" + std::to_string(next) + ")";
            execute(db, record.c_str(), "recording the schema version");
        });
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        logAlways(Severity::Notice, "sqlite: schema version " + std::to_string(next - 1) + " to " + std::to_string(next) +
                                        " (" + step.what + (ran ? "" : ": nothing to do") + ") in " +
                                        std::to_string(took.count()) + " ms");
    }
    return newestVersion;
}

} // namespace

struct SqliteScoreStore::Connection {
    std::unique_ptr<sqlite3, DbCloser> db;
    Statement upsert;
    Statement readPlay;
    Statement begin;    // prepared once: parsing them at every commit costs the writer more than the rows
    Statement commit;
};

struct SqliteScoreStore::Backup {
    std::unique_ptr<sqlite3, DbCloser> copy;
    sqlite3_backup* run = nullptr;
    std::string file;
    std::string part;   // where the copy grows until it is whole
    std::function<void(Outcome outcome)> done;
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
    // Refused after the lock is taken: let go of it, so that nothing of this store stays held.
    try {
        writer = connect();
        auto* db = writer->db.get();
        if (sqlite3_db_readonly(db, "main") == 1)
            throw StoreError("sqlite: " + path + " is read-only: the service needs to write it");
        // In WAL mode a commit is in the log file before it returns, so synchronous=NORMAL keeps
        // every answered submission through a crash of the process; FULL also syncs the disk.
        // The lock file makes this process the file's only user; within it the readers of replays
        // read beside the writer, through the WAL index in PATH-shm.
        execute(db, "PRAGMA journal_mode=WAL", "switching to WAL");
        execute(db, durableAgainstPowerLoss ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", "setting synchronous");
        // A checkpoint syncs the disk twice while the writer, and every submission waiting on it,
        // stands still; rows of random uids add about a page of log each, so SQLite's default of
        // 1,000 pages checkpointed every few dozen commits under load. 10,000 (about 40 MB of log)
        // syncs a tenth as often and copies each page that changed several times once.
        execute(db, "PRAGMA wal_autocheckpoint=10000", "setting the checkpoint interval");
        schemaReached = migrate(db);
        loadIndex();
        writer->upsert = prepare(db,
            "INSERT INTO scores (nut, lvl, uid, hundredths, replay) VALUES (?1, ?2, ?3, ?4, ?5)"
            " ON CONFLICT (uid, nut, lvl) DO UPDATE SET hundredths = excluded.hundredths, replay = excluded.replay"
            " WHERE excluded.hundredths < scores.hundredths");
        writer->begin = prepare(db, "BEGIN IMMEDIATE");
        writer->commit = prepare(db, "COMMIT");
        constexpr int readerCount = 2;
        for (int i = 0; i < readerCount; ++i) {
            readers.push_back(connect());
            readers.back()->readPlay = prepare(readers.back()->db.get(), "SELECT hundredths, replay FROM scores WHERE uid = ?1 AND nut = ?2 AND lvl = ?3");
        }
        siblings = {Sibling{path + "-wal"}, Sibling{path + "-shm"}};
        (void)fileMoved();   // takes note of the WAL and its index as they are now
    } catch (...) {
        readers.clear();
        writer.reset();
        close(lockFd);
        throw;
    }
    writerThread = std::thread([this] { writeLoop(); });
    finisher = std::thread([this] {
        pthread_setname_np(pthread_self(), "sqlite-backup");
        std::vector<std::function<void()>> jobs;
        while (finishing.take(jobs))
            for (auto& job : jobs) job();
    });
    for (auto& reader : readers) readerThreads.emplace_back([this, &reader] { readLoop(*reader); });
}

SchemaCheck SqliteScoreStore::check(const std::string& file) {
    SchemaCheck found;
    found.newest = newestVersion;
    const auto listSteps = [&found](sqlite3* db) {
        for (int next = found.version + 1; next <= newestVersion; ++next) {
            const Migration& step = migrations[static_cast<std::size_t>(next - 1)];
            // Before step 1 there is no table to ask: step 1 makes it as every later step expects.
            const bool nothing = step.needed && found.version >= 1 && !step.needed(db);
            found.steps.push_back(std::to_string(next) + ": " + step.what + (nothing ? " (nothing to do)" : ""));
        }
    };
    if (!std::filesystem::exists(file)) {
        found.note = "no database yet: a start makes it";
        listSteps(nullptr);
        return found;
    }
    // A running service keeps the file to itself (the lock file, and SQLite's exclusive lock),
    // and a start beside it would be refused for that.
    if (const int lock = open((file + ".lock").c_str(), O_RDWR | O_CLOEXEC); lock >= 0) {
        const bool held = flock(lock, LOCK_EX | LOCK_NB) != 0;
        close(lock);
        if (held) {
            found.refusal = file + " is in use by another process (a running service)";
            return found;
        }
    }
    sqlite3* raw = nullptr;
    const int status = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, DbCloser> db(raw);
    if (status != SQLITE_OK) fail(raw, "opening " + file);
    auto table = prepare(raw, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
    if (sqlite3_step(table.get()) != SQLITE_ROW) fail(raw, "reading " + file);
    if (sqlite3_column_int(table.get(), 0) == 1) {
        const auto version = readVersion(raw);
        if (!version) {
            found.refusal = notWhole;
            return found;
        }
        try {
            checkSchemaVersion("sqlite", *version, newestVersion);
        } catch (const StoreError& refused) {
            found.refusal = std::string(refused.what()).substr(std::string_view("sqlite: ").size());
            return found;
        }
        found.version = static_cast<int>(*version);
    }
    listSteps(raw);
    return found;
}

SqliteScoreStore::~SqliteScoreStore() {
    reads.close();
    for (auto& thread : readerThreads) thread.join();
    readers.clear();
    queue.close();
    writerThread.join();
    finishing.close();
    finisher.join();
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
    WriteLock lock(indexMutex);   // at start: no query can wait on it yet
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

std::size_t SqliteScoreStore::scoresHeld() const {
    ReadLock lock(indexMutex);
    return index.size();
}


void SqliteScoreStore::submitThen(SubmittedScore score, std::function<void(Outcome)> done) {
    Pending pending{std::move(score), std::move(done)};
    if (!queue.push(pending)) pending.done(Outcome::failed("sqlite: the store is closing"));
}

void SqliteScoreStore::readyThen(std::function<void(Outcome)> done) {
    {
        platform::MutexLock lock(healthMutex);
        if (std::chrono::steady_clock::now() - lastWrite < std::chrono::seconds(1)) {
            Outcome latest = lastWriteOutcome;
            done(std::move(latest));
            return;
        }
    }
    Pending probe{{}, std::move(done), true};
    if (!queue.push(probe)) probe.done(Outcome::failed("sqlite: the store is closing"));
}

void SqliteScoreStore::readLoop(Connection& reader) {
    pthread_setname_np(pthread_self(), "sqlite-reader");
    std::vector<Pending> batch;
    while (reads.take(batch, 64)) answerReads(reader, batch);
}

void SqliteScoreStore::writeLoop() {
    pthread_setname_np(pthread_self(), "sqlite-writer");
    std::vector<Pending> batch, writes;
    // Until closed, and every submission has been answered. While a backup runs the writer
    // copies a step of it before each batch, and steps on while nothing waits.
    for (;;) {
        if (backup) {
            stepBackup();
            if (queue.size() == 0) continue;
        }
        if (!queue.take(batch)) break;
        writes.clear();
        for (Pending& pending : batch) {
            if (!pending.backupTo.empty()) startBackup(pending);
            else writes.push_back(std::move(pending));
        }
        if (!writes.empty()) commit(writes);
    }
}


void SqliteScoreStore::backupThen(std::string file, std::function<void(Outcome)> done) {
    Pending request{{}, std::move(done)};
    request.backupTo = std::move(file);
    if (request.backupTo.empty()) request.done(Outcome::failed("sqlite: no file to back up to"));
    else if (!queue.push(request)) request.done(Outcome::failed("sqlite: the store is closing"));
}

void SqliteScoreStore::startBackup(Pending& request) {
    if (backup) {
        backupsWaiting.push_back(std::move(request));
        return;
    }
    auto job = std::make_unique<Backup>();
    job->file = std::move(request.backupTo);
    job->part = job->file + ".part";
    job->done = std::move(request.done);
    std::error_code ignored;
    std::filesystem::remove(job->part, ignored);   // left by a backup that was cut short
    std::filesystem::remove(job->part + "-journal", ignored);
    sqlite3* raw = nullptr;
    const int status = sqlite3_open_v2(job->part.c_str(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    job->copy.reset(raw);
    // The copy counts only once it is whole and renamed, so it needs no journal, and its sync
    // is made after the last step on a thread of its own: a sync of a large copy on the writer
    // held every submission for seconds.
    if (status == SQLITE_OK && (sqlite3_exec(raw, "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr) != SQLITE_OK ||
                                sqlite3_exec(raw, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) != SQLITE_OK))
        raw = nullptr;
    if (raw) job->run = sqlite3_backup_init(raw, "main", writer->db.get(), "main");
    if (!job->run) {
        const std::string error = "sqlite: cannot back up to " + job->part + ": " +
                                  (job->copy ? sqlite3_errmsg(job->copy.get()) : "out of memory");
        job->copy.reset();
        std::filesystem::remove(job->part, ignored);
        job->done(Outcome::failed(error));
        return;
    }
    backup = std::move(job);
}

void SqliteScoreStore::stepBackup() {
    // 256 pages (1 MiB) a step: a few milliseconds that a commit may wait behind.
    const int status = sqlite3_backup_step(backup->run, 256);
    if (status == SQLITE_OK || status == SQLITE_BUSY || status == SQLITE_LOCKED) return;
    Outcome copied = Outcome::ok();
    if (status != SQLITE_DONE)
        copied = Outcome::failed("sqlite: backing up to " + backup->file + ": " + sqlite3_errstr(status));
    sqlite3_backup_finish(backup->run);
    if (copied && sqlite3_close_v2(backup->copy.release()) != SQLITE_OK)
        copied = Outcome::failed("sqlite: closing the backup " + backup->part);
    backup->copy.reset();
    std::function<void()> finish = [this, part = backup->part, file = backup->file, done = std::move(backup->done), copied] {
        if (syncingHook) syncingHook();
        Outcome outcome = copied;
        if (outcome) outcome = syncFile(part);
        std::error_code failed;
        if (outcome) std::filesystem::rename(part, file, failed);
        if (failed) outcome = Outcome::failed("sqlite: cannot rename the backup to " + file + ": " + failed.message());
        if (outcome) outcome = syncFile(std::filesystem::path(file).parent_path().string());
        // Nothing of a copy that failed stays.
        if (!outcome) std::filesystem::remove(part, failed);
        std::filesystem::remove(part + "-journal", failed);
        done(std::move(outcome));
    };
    backup.reset();
    if (!finishing.push(finish)) finish();
    if (!backupsWaiting.empty()) {
        Pending next = std::move(backupsWaiting.front());
        backupsWaiting.erase(backupsWaiting.begin());
        startBackup(next);
    }
}

void SqliteScoreStore::playThen(std::string uid, int nutType, int level,
                                std::function<void(std::optional<StoredPlay>, Outcome)> done) {
    Pending lookup{{std::move(uid), nutType, level, 0}, {}};
    lookup.read = std::move(done);
    if (!reads.push(lookup)) lookup.read(std::nullopt, Outcome::failed("sqlite: the store is closing"));
}

void SqliteScoreStore::answerReads(Connection& reader, std::vector<Pending>& lookups) {
    auto* db = reader.db.get();
    auto* statement = reader.readPlay.get();
    for (Pending& lookup : lookups) {
        std::optional<StoredPlay> found;
        Outcome outcome = Outcome::ok();
        sqlite3_bind_text(statement, 1, lookup.uid.data(), static_cast<int>(lookup.uid.size()), SQLITE_STATIC);
        sqlite3_bind_int(statement, 2, lookup.nutType);
        sqlite3_bind_int(statement, 3, lookup.level);
        const int status = sqlite3_step(statement);
        if (status == SQLITE_ROW) {
            found = StoredPlay{sqlite3_column_int64(statement, 0), {}};
            if (const void* bytes = sqlite3_column_blob(statement, 1))
                found->replay.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)));
        } else if (status != SQLITE_DONE) {
            outcome = Outcome::failed(std::string("sqlite: reading a replay: ") + sqlite3_errmsg(db));
        }
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        lookup.read(std::move(found), std::move(outcome));
    }
}

Outcome SqliteScoreStore::fileMoved() {
    auto* db = writer->db.get();
    int moved = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
        return Outcome::failed("sqlite: " + path +
                               " has been deleted or moved; restart the service on the file it should keep");
    for (Sibling& sibling : siblings) {
        struct stat now {};
        const bool there = ::stat(sibling.path.c_str(), &now) == 0;
        if (!sibling.known) {
            // Not yet made when the store opened: watched from when it is first seen.
            if (there) sibling = {sibling.path, static_cast<std::uint64_t>(now.st_dev), static_cast<std::uint64_t>(now.st_ino), true};
            continue;
        }
        if (!there || static_cast<std::uint64_t>(now.st_dev) != sibling.device ||
            static_cast<std::uint64_t>(now.st_ino) != sibling.inode)
            return Outcome::failed("sqlite: " + sibling.path +
                                   " has been deleted or moved; restart the service on the file it should keep");
    }
    return Outcome::ok();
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
    Outcome outcome = Outcome::ok();
    try {
        // A commit to a file that the next start will not open would be lost with it.
        if (vanished) vanished = fileMoved();
        if (!vanished) throw StoreError(vanished.reason());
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
            if (pending.replay.empty()) sqlite3_bind_null(upsert, 5);
            else sqlite3_bind_blob(upsert, 5, pending.replay.data(), static_cast<int>(pending.replay.size()), SQLITE_STATIC);
            const int status = sqlite3_step(upsert);
            sqlite3_reset(upsert);
            if (status != SQLITE_DONE) fail(db, "storing a score");
            ++submissions;
            lowered += sqlite3_changes(db) > 0;   // none when the stored score was as low already
        }
        run(writer->commit.get(), "committing scores");
        // Deleted or moved while this commit ran: it went into a file no one will open again.
        if (vanished = fileMoved(); !vanished) throw StoreError(vanished.reason());
        fullWithFree.reset();
    } catch (const StoreError& failure) {
        if (sqlite3_errcode(db) == SQLITE_FULL) fullWithFree = freeBytes();
        if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        outcome = Outcome::failed(failure.what());
    }
    if (!outcome) {
        counted.writeErrors.add();
    } else if (submissions > 0) {
        counted.stored.add(lowered);
        counted.notBetter.add(submissions - lowered);
        counted.batchSizes.observe(static_cast<double>(submissions));
        counted.commitSeconds.observe(std::chrono::steady_clock::now() - started);
    }
    {
        platform::MutexLock lock(healthMutex);
        lastWriteOutcome = outcome;
        lastWrite = std::chrono::steady_clock::now();
    }
    if (outcome) updateIndex(batch);
    for (Pending& pending : batch) pending.done(outcome);
}

void SqliteScoreStore::updateIndex(const std::vector<Pending>& batch) {
    // Only this thread changes the index, so it builds a larger copy holding the lock shared,
    // beside the queries; they wait for the swap alone, and the old table is freed after it.
    std::optional<ScoreIndex> bigger;
    {
        ReadLock lock(indexMutex);
        if (index.needsGrowthFor(batch.size())) bigger = index.grownFor(batch.size());
    }
    if (bigger) {
        if (growingHook) growingHook();
        {
            WriteLock lock(indexMutex);
            std::swap(index, *bigger);
            index.takePlacesFrom(*bigger);
        }
        bigger->releaseGradually();
    }
    // In slices, so that a large batch never holds queries for long.
    constexpr std::size_t slice = 64;
    for (std::size_t start = 0; start < batch.size(); start += slice) {
        WriteLock lock(indexMutex);
        for (std::size_t i = start; i < std::min(batch.size(), start + slice); ++i)
            if (!batch[i].probe) index.keepLowest(batch[i].uid, batch[i].nutType, batch[i].level, batch[i].hundredths);
    }
}

std::vector<BestScore> SqliteScoreStore::best(int nutType, int level, const std::vector<std::string>& uids) {
    std::vector<BestScore> found;
    found.reserve(uids.size());
    if (nutType < 1 || nutType > 3 || level < 1 || level > 3) return found;
    ReadLock lock(indexMutex);
    index.findAll(nutType, level, uids, found);
    return found;
}

std::optional<ScorePlace> SqliteScoreStore::place(const std::string& uid, int nutType, int level) {
    ReadLock lock(indexMutex);
    return index.placeOf(uid, nutType, level);
}

std::vector<PairBest> SqliteScoreStore::bests(const std::string& uid) {
    ReadLock lock(indexMutex);
    return index.bestsOf(uid);
}

std::size_t SqliteScoreStore::placeBytes() {
    ReadLock lock(indexMutex);
    return index.placeBytes();
}

} // namespace server
