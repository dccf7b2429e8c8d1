#include "server/SqliteScoreStore.h"

#include <sqlite3.h>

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
                    " hundredths INTEGER NOT NULL, PRIMARY KEY (nut, lvl, uid)) WITHOUT ROWID",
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
    Statement lookup;
    Statement begin;
    Statement commit;
};

SqliteScoreStore::SqliteScoreStore(std::string file) : path(std::move(file)) {
    writer = connect();
    auto* db = writer->db.get();
    // WAL lets queries read while the writer commits; synchronous=FULL makes each commit
    // reach the disk before any submission in it is answered.
    execute(db, "PRAGMA journal_mode=WAL", "switching to WAL");
    execute(db, "PRAGMA synchronous=FULL", "setting synchronous");
    migrate(db);
    writer->upsert = prepare(db,
        "INSERT INTO scores (nut, lvl, uid, hundredths) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT (nut, lvl, uid) DO UPDATE SET hundredths = excluded.hundredths"
        " WHERE excluded.hundredths < scores.hundredths");
    writerThread = std::thread([this] { writeLoop(); });
}

SqliteScoreStore::~SqliteScoreStore() {
    {
        std::lock_guard lock(queueMutex);
        stopping = true;
    }
    queued.notify_one();
    writerThread.join();
}

std::unique_ptr<SqliteScoreStore::Connection> SqliteScoreStore::connect() const {
    sqlite3* raw = nullptr;
    const int status = sqlite3_open_v2(path.c_str(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto connection = std::make_unique<Connection>();
    connection->db.reset(raw);
    if (status != SQLITE_OK) fail(raw, "opening " + path);
    sqlite3_busy_timeout(raw, 5000);
    connection->begin = prepare(raw, "BEGIN");
    connection->commit = prepare(raw, "COMMIT");
    return connection;
}

void SqliteScoreStore::submit(const std::string& uid, int nutType, int level, std::int64_t hundredths) {
    Pending pending{uid, nutType, level, hundredths, {}};
    auto done = pending.done.get_future();
    {
        std::lock_guard lock(queueMutex);
        if (stopping) throw StoreError("sqlite: the store is closing");
        queue.push_back(&pending);
    }
    queued.notify_one();
    done.get();
}

void SqliteScoreStore::writeLoop() {
    std::vector<Pending*> batch;
    for (;;) {
        {
            std::unique_lock lock(queueMutex);
            queued.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty()) return;   // stopping, and every submission has been answered
            batch.swap(queue);
        }
        commit(batch);
        batch.clear();
    }
}

void SqliteScoreStore::commit(const std::vector<Pending*>& batch) {
    auto* db = writer->db.get();
    auto* upsert = writer->upsert.get();
    try {
        execute(db, "BEGIN IMMEDIATE", "starting a write");
        for (Pending* pending : batch) {
            sqlite3_bind_int(upsert, 1, pending->nutType);
            sqlite3_bind_int(upsert, 2, pending->level);
            sqlite3_bind_text(upsert, 3, pending->uid.data(), static_cast<int>(pending->uid.size()), SQLITE_STATIC);
            sqlite3_bind_int64(upsert, 4, pending->hundredths);
            const int status = sqlite3_step(upsert);
            sqlite3_reset(upsert);
            if (status != SQLITE_DONE) fail(db, "storing a score");
        }
        execute(db, "COMMIT", "committing scores");
    } catch (const StoreError&) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        for (Pending* pending : batch) pending->done.set_exception(std::current_exception());
        return;
    }
    for (Pending* pending : batch) pending->done.set_value();
}

std::vector<BestScore> SqliteScoreStore::best(int nutType, int level, const std::vector<std::string>& uids) {
    auto reader = takeReader();
    auto* db = reader->db.get();
    std::vector<BestScore> found;
    // One read transaction: one snapshot and one WAL lock for the whole list.
    if (sqlite3_step(reader->begin.get()) != SQLITE_DONE) {
        sqlite3_reset(reader->begin.get());
        fail(db, "starting a read");
    }
    sqlite3_reset(reader->begin.get());
    auto* lookup = reader->lookup.get();
    sqlite3_bind_int(lookup, 1, nutType);
    sqlite3_bind_int(lookup, 2, level);
    int status = SQLITE_DONE;
    for (const auto& uid : uids) {
        sqlite3_bind_text(lookup, 3, uid.data(), static_cast<int>(uid.size()), SQLITE_STATIC);
        status = sqlite3_step(lookup);
        if (status == SQLITE_ROW) {
            found.push_back({uid, sqlite3_column_int64(lookup, 0)});
            status = SQLITE_DONE;
        }
        sqlite3_reset(lookup);
        if (status != SQLITE_DONE) break;
    }
    sqlite3_clear_bindings(lookup);
    sqlite3_step(reader->commit.get());
    sqlite3_reset(reader->commit.get());
    if (status != SQLITE_DONE) fail(db, "reading scores");   // the reader is dropped with its error
    returnReader(std::move(reader));
    return found;
}

std::unique_ptr<SqliteScoreStore::Connection> SqliteScoreStore::takeReader() {
    {
        std::lock_guard lock(readersMutex);
        if (!idleReaders.empty()) {
            auto reader = std::move(idleReaders.back());
            idleReaders.pop_back();
            return reader;
        }
    }
    auto reader = connect();
    reader->lookup = prepare(reader->db.get(), "SELECT hundredths FROM scores WHERE nut = ?1 AND lvl = ?2 AND uid = ?3");
    return reader;
}

void SqliteScoreStore::returnReader(std::unique_ptr<Connection> reader) {
    std::lock_guard lock(readersMutex);
    idleReaders.push_back(std::move(reader));
}

} // namespace server
