/*
 * Gives stores a blocking fallback for the callback calls, running submit or best on the caller's
 * thread and turning a failure into error text, and chooses the store class from the address
 * prefix.
 */
#include "server/ScoreStore.h"

#include "server/PostgresScoreStore.h"
#include "server/SqliteScoreStore.h"

namespace server {

void ScoreStore::submitThen(std::string uid, int nutType, int level, std::int64_t hundredths,
                            std::function<void(std::string)> done) {
    std::string error;
    try {
        submit(uid, nutType, level, hundredths);
    } catch (const StoreError& failure) {
        error = failure.what();
    }
    // Outside the try, so an exception thrown by done is not taken for a failed submission and
    // done is not called twice.
    done(std::move(error));
}

void ScoreStore::bestThen(int nutType, int level, std::vector<std::string> uids,
                          std::function<void(std::vector<BestScore>, std::string)> done) {
    std::vector<BestScore> found;
    std::string error;
    try {
        found = best(nutType, level, uids);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    // After a failure found is still empty, since best threw before the assignment.
    done(std::move(found), std::move(error));
}

std::unique_ptr<ScoreStore> openScoreStore(const std::string& address, StoreOptions options) {
    constexpr std::string_view sqlite = "sqlite:";
    if (address.starts_with(sqlite)) {
        // "sqlite:/data/s.db" leaves "/data/s.db", while "sqlite:" alone leaves nothing and is
        // refused.
        const std::string path = address.substr(sqlite.size());
        if (path.empty()) throw StoreError("sqlite: no file given");
        return std::make_unique<SqliteScoreStore>(path, options.sqliteFullSync);
    }
    if (address.starts_with("postgresql://") || address.starts_with("postgres://"))
        return std::make_unique<PostgresScoreStore>(address, options.connections, options.writers);
    throw StoreError("unknown database address; use sqlite:PATH or postgresql://...");
}

} // namespace server
