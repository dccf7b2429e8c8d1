// openScoreStore, apart from ScoreStore's own code so that the fuzz target can have the interface
// without the stores and their libraries.
#include "server/store/PostgresScoreStore.h"
#include "server/store/ScoreStore.h"
#include "server/store/SqliteScoreStore.h"

namespace server {

// Chooses the storage backend by the case-sensitive prefix of a database address, either to open
// the store or only to report on its schema. Both functions test the same prefixes, so a new
// backend needs a branch in each.
std::unique_ptr<ScoreStore> openScoreStore(const std::string& address, StoreOptions options) {
    constexpr std::string_view sqlite = "sqlite:";
    if (address.starts_with(sqlite)) {
        // Drops the 7 characters of the prefix: "sqlite:data/s.db" gives "data/s.db".
        const std::string path = address.substr(sqlite.size());
        // SQLite would take an empty name as a temporary database, and the scores would vanish on
        // closing.
        if (path.empty()) throw StoreError("sqlite: no file given");
        return std::make_unique<SqliteScoreStore>(path, options.sqliteFullSync);
    }
    if (address.starts_with("postgresql://") || address.starts_with("postgres://"))
        return std::make_unique<PostgresScoreStore>(address, options.connections, options.writers);
    throw StoreError("unknown database address; use sqlite:PATH or postgresql://...");
}

SchemaCheck checkSchema(const std::string& address) {
    constexpr std::string_view sqlite = "sqlite:";
    if (address.starts_with(sqlite)) {
        const std::string path = address.substr(sqlite.size());
        // Without this, check would find no such file and report that a start makes it, though
        // openScoreStore refuses the address.
        if (path.empty()) throw StoreError("sqlite: no file given");
        return SqliteScoreStore::check(path);
    }
    if (address.starts_with("postgresql://") || address.starts_with("postgres://")) return PostgresScoreStore::check(address);
    throw StoreError("unknown database address; use sqlite:PATH or postgresql://...");
}

} // namespace server
