/*
 * Keeps typed key-value pairs in one SQLite table, kv, whose type column says how each value was
 * written. Constructing the store proves the file usable, replaces it if it is not, and falls back
 * to a database in memory. After that a session takes a connection, and the read and write methods
 * funnel through two templates that prepare, bind and step one statement. The first write or clear
 * opens a transaction that later ones join, and flush commits it. Destroying a session flushes and
 * then releases the connection, so a session must end before its store does.
 */
#include "platform/LocalStore.h"

#ifdef __EMSCRIPTEN__
#include "platform/web/WebPage.h"
#endif

#include "platform/Contract.h"
#include "platform/Log.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>

namespace platform {
namespace {

namespace fs = std::filesystem;

// These numbers are stored in the type column, so renumbering them would make values already on
// disk read as absent.
enum ValueType : int { Boolean = 1, Real = 2, Text = 3, Time = 4, RecordList = 5 };

sqlite3* handle(void* db) { return static_cast<sqlite3*>(db); }

bool exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    logWarning(std::string("local store: ") + sql + ": " + (message ? message : sqlite3_errmsg(db)));
    // SQLite allocates the message and the caller must free it; freeing null does nothing.
    sqlite3_free(message);
    return false;
}

// Opens the file and checks that it is a usable store with our table; nullptr otherwise.
sqlite3* openChecked(const std::string& file, bool check) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        logWarning("opening " + file + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
        // A failed open can still hand back a connection, which has to be closed; closing null
        // does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    // Waits up to two seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db, 2000);
    // The synchronous setting belongs to the connection and not to the file, so it is set again on
    // each open.
    bool ok = exec(db, "PRAGMA synchronous=FULL") &&
              exec(db, "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, type INTEGER NOT NULL, value)");
    // quick_check reads through the whole database, so it runs at the start of the run and not for
    // each session. A sound file gives the single row "ok".
    if (ok && check) {
        sqlite3_stmt* stmt = nullptr;
        ok = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr) == SQLITE_OK &&
             sqlite3_step(stmt) == SQLITE_ROW &&
             std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == "ok";
        sqlite3_finalize(stmt);
        if (!ok) logWarning("local store " + file + " failed its check");
    }
    if (!ok) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

void moveAside(const std::string& file) {
    const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    std::error_code error;
    // The side files must go along with the database: SQLite could otherwise apply an old journal
    // to the fresh file of the same name.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const fs::path from = file + suffix;
        // symlink_status looks at the link itself, so a link whose target is gone is moved aside
        // too.
        if (!fs::exists(fs::symlink_status(from, error))) continue;
        // With a stamp of 1700000000, diskCache.sqlite-wal becomes
        // diskCache.sqlite-wal.corrupt-1700000000.
        fs::rename(from, file + suffix + ".corrupt-" + std::to_string(stamp), error);
        if (error) logWarning("moving aside " + from.string() + ": " + error.message());
    }
}

} // namespace

struct LocalStore::Session::Impl {
    LocalStore& store;
    sqlite3* db;
    // Stays false while a session only reads, so flush then has nothing to commit.
    bool inTransaction = false;

    // Calls use(stmt) with the value when the key holds a value of the wanted type.
    template <typename Fn>
    auto read(const std::string& key, int wanted, Fn use) -> decltype(use(static_cast<sqlite3_stmt*>(nullptr))) {
        // Without a connection each key reads as absent.
        if (!db) return std::nullopt;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT type, value FROM kv WHERE key = ?", -1, &stmt, nullptr) != SQLITE_OK) {
            logWarning(std::string("local store read: ") + sqlite3_errmsg(db));
            return std::nullopt;
        }
        sqlite3_bind_text(stmt, 1, key.c_str(), int(key.size()), SQLITE_TRANSIENT);
        decltype(use(stmt)) result = std::nullopt;
        // The stored type must match exactly: a key written as Boolean is absent when read as
        // Real, although both hold numbers.
        if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == wanted) result = use(stmt);
        sqlite3_finalize(stmt);
        return result;
    }

    // Replaces the whole row, type included, so a key holds one value of one type. The bind
    // callback fills placeholder 3, the value.
    template <typename Bind>
    void put(const std::string& key, int type, Bind bind) {
        if (!db || !begin()) return;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv(key, type, value) VALUES(?, ?, ?)", -1, &stmt, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_text(stmt, 1, key.c_str(), int(key.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(stmt, 2, type);
            bind(stmt, 3);
            if (sqlite3_step(stmt) != SQLITE_DONE) logWarning(std::string("local store write: ") + sqlite3_errmsg(db));
        }
        sqlite3_finalize(stmt);
    }

    // IMMEDIATE takes the write lock at once, so a busy database shows at the first write and not
    // halfway through. On failure the flag stays false and the next write tries again.
    bool begin() {
        if (!inTransaction) inTransaction = exec(db, "BEGIN IMMEDIATE");
        return inTransaction;
    }
};

// folder has been moved from by the time file is built, so file uses the member dataDir, which
// must stay declared before it.
LocalStore::LocalStore(std::string folder) : dataDir(std::move(folder)), file(dataDir + "/diskCache.sqlite") {
    QUILLABY_EXPECT_MAIN_THREAD();
    std::error_code error;
    fs::create_directories(dataDir, error);
    // A store that cannot be read is moved aside once, at the start of the run.
    if (fs::is_directory(file, error)) moveAside(file);
    // Two attempts: the file as found, then a new one after the old is moved away. If both fail,
    // the fault lies with the folder or disk and memory takes over.
    sqlite3* db = openChecked(file, true);
    if (!db) {
        moveAside(file);
        db = openChecked(file, true);
    }
    if (!db) {
        logWarning("local store: using a store in memory for this run");
        // A database in memory lasts only as long as its connection, so this one stays open and
        // the sessions share it.
        memoryDb = openChecked(":memory:", false);
        return;
    }
    // Sessions on a file open connections of their own; this one served only for the check.
    sqlite3_close(db);
}

LocalStore::~LocalStore() {
    if (memoryDb) sqlite3_close(handle(memoryDb));
}

bool LocalStore::inMemory() const { return memoryDb != nullptr; }

void* LocalStore::connect() {
    if (memoryDb) return memoryDb;
    return openChecked(file, false);
}

// Closes a session's own connection but leaves the shared one in memory open for the destructor.
void LocalStore::release(void* db) {
    if (db && db != memoryDb) sqlite3_close(handle(db));
}

LocalStore::Session LocalStore::open() {
    QUILLABY_EXPECT_MAIN_THREAD();
    return Session(*this);
}

LocalStore::Session::Session(LocalStore& store)
    : impl(std::make_unique<Impl>(Impl{store, handle(store.connect())})) {}

LocalStore::Session::Session(Session&&) noexcept = default;

LocalStore::Session::~Session() {
    // A session that was moved from has no impl and nothing to flush or close.
    if (!impl) return;
    // Must come before the release, since closing a connection rolls back its open transaction.
    // The result is dropped here, so a caller who needs it calls flush first.
    flush();
    impl->store.release(impl->db);
}

std::optional<bool> LocalStore::Session::readBool(const std::string& key) {
    QUILLABY_EXPECT_MAIN_THREAD();
    return impl->read(key, Boolean, [](sqlite3_stmt* s) -> std::optional<bool> {
        // The value column has no declared type and SQLite would convert silently, so the storage
        // class is checked besides the type number.
        if (sqlite3_column_type(s, 1) != SQLITE_INTEGER) return std::nullopt;
        return sqlite3_column_int(s, 1) != 0;
    });
}

std::optional<double> LocalStore::Session::readReal(const std::string& key) {
    QUILLABY_EXPECT_MAIN_THREAD();
    return impl->read(key, Real, [](sqlite3_stmt* s) -> std::optional<double> {
        const int kind = sqlite3_column_type(s, 1);
        if (kind != SQLITE_FLOAT && kind != SQLITE_INTEGER) return std::nullopt;
        return sqlite3_column_double(s, 1);
    });
}

std::optional<std::string> LocalStore::Session::readText(const std::string& key) {
    QUILLABY_EXPECT_MAIN_THREAD();
    return impl->read(key, Text, [](sqlite3_stmt* s) -> std::optional<std::string> {
        if (sqlite3_column_type(s, 1) != SQLITE_TEXT) return std::nullopt;
        // The byte count keeps text that contains zero bytes whole.
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), sqlite3_column_bytes(s, 1));
    });
}

std::optional<TimePoint> LocalStore::Session::readTime(const std::string& key) {
    QUILLABY_EXPECT_MAIN_THREAD();
    return impl->read(key, Time, [](sqlite3_stmt* s) -> std::optional<TimePoint> {
        if (sqlite3_column_type(s, 1) != SQLITE_INTEGER) return std::nullopt;
        return TimePoint{sqlite3_column_int64(s, 1)};
    });
}

std::optional<Records> LocalStore::Session::readRecords(const std::string& key) {
    QUILLABY_EXPECT_MAIN_THREAD();
    return impl->read(key, RecordList, [](sqlite3_stmt* s) -> std::optional<Records> {
        if (sqlite3_column_type(s, 1) != SQLITE_TEXT) return std::nullopt;
        // With exceptions turned off, malformed text yields a discarded value, tested on the next
        // line.
        const auto json = nlohmann::json::parse(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), nullptr, false);
        if (json.is_discarded() || !json.is_array()) return std::nullopt;
        Records records;
        for (const auto& item : json) {
            // One unfit item rejects the whole list: [{"a":"1"}] gives one record, [{"a":1}] gives
            // nothing, and [] gives an empty list.
            if (!item.is_object()) return std::nullopt;
            Record record;
            for (const auto& [name, value] : item.items()) {
                if (!value.is_string()) return std::nullopt;
                record[name] = value.get<std::string>();
            }
            records.push_back(std::move(record));
        }
        return records;
    });
}

// Looks at the key alone, so it can be true where a typed read finds nothing.
bool LocalStore::Session::has(const std::string& key) {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (!impl->db) return false;
    sqlite3_stmt* stmt = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(impl->db, "SELECT 1 FROM kv WHERE key = ?", -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, key.c_str(), int(key.size()), SQLITE_TRANSIENT);
        found = sqlite3_step(stmt) == SQLITE_ROW;
    }
    sqlite3_finalize(stmt);
    return found;
}

void LocalStore::Session::write(const std::string& key, bool value) {
    QUILLABY_EXPECT_MAIN_THREAD();
    impl->put(key, Boolean, [value](sqlite3_stmt* s, int i) { sqlite3_bind_int(s, i, value ? 1 : 0); });
}

void LocalStore::Session::write(const std::string& key, double value) {
    QUILLABY_EXPECT_MAIN_THREAD();
    impl->put(key, Real, [value](sqlite3_stmt* s, int i) { sqlite3_bind_double(s, i, value); });
}

void LocalStore::Session::write(const std::string& key, const std::string& value) {
    QUILLABY_EXPECT_MAIN_THREAD();
    impl->put(key, Text, [&value](sqlite3_stmt* s, int i) {
        sqlite3_bind_text(s, i, value.c_str(), int(value.size()), SQLITE_TRANSIENT);
    });
}

void LocalStore::Session::write(const std::string& key, TimePoint value) {
    QUILLABY_EXPECT_MAIN_THREAD();
    impl->put(key, Time, [value](sqlite3_stmt* s, int i) { sqlite3_bind_int64(s, i, value.epochMs); });
}

void LocalStore::Session::write(const std::string& key, const Records& value) {
    QUILLABY_EXPECT_MAIN_THREAD();
    // Starts as an explicit array so that no records are stored as "[]"; a default json value
    // would be stored as "null", which readRecords refuses.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& record : value) list.push_back(record);
    const std::string text = list.dump();
    impl->put(key, RecordList, [&text](sqlite3_stmt* s, int i) {
        sqlite3_bind_text(s, i, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
    });
}

// Joins the session's transaction like a write, so the key is gone for good only after flush.
// Deleting a key that does not exist changes nothing.
void LocalStore::Session::clear(const std::string& key) {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (!impl->db || !impl->begin()) return;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(impl->db, "DELETE FROM kv WHERE key = ?", -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, key.c_str(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
}

bool LocalStore::Session::flush() {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (!impl->db) return false;
    // Nothing written since the last flush counts as success.
    if (!impl->inTransaction) return true;
    // Cleared before the commit because the transaction ends either way; a later write on this
    // session begins a new one.
    impl->inTransaction = false;
#ifdef __EMSCRIPTEN__
    // Written through to the page's file system; IndexedDB gets a copy on the page's next idle moment.
    if (exec(impl->db, "COMMIT")) {
        // Told only after a successful commit, so the page copies finished data.
        qyStoreChanged();
        return true;
    }
#else
    if (exec(impl->db, "COMMIT")) return true;
#endif
    // A failed commit can leave the transaction open. Rolling back ends it, dropping the writes
    // since the last flush, and lets begin work again.
    exec(impl->db, "ROLLBACK");
    return false;
}

} // namespace platform
