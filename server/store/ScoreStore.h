// ScoreStore: where the best scores live, one row per uid, nut type and level. Handlers call
// it from many threads at once; every implementation is safe for that.
#pragma once
#include "server/core/Metrics.h"
#include "server/core/Outcome.h"
#include "server/store/ScoreIndex.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace server {

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws StoreError unless found, a database's schema version, is one that newest (this program's
// last step) is reached from: 0 to newest. A newer one was made by a newer program; one below 0
// is a corrupt row. engine begins the one-line reason.
void checkSchemaVersion(std::string_view engine, std::int64_t found, int newest);

// One submission: the score a uid reached with a nut type on a level.
struct SubmittedScore {
    std::string uid;
    int nutType = 0;
    int level = 0;
    std::int64_t hundredths = 0;
    // The verified play that earned it, packed (ReplayPack.h); empty for a score kept without
    // one. Replaced together with the value, never apart from it.
    std::string replay = {};
};

// A stored best score as the replay endpoint reads it.
struct StoredPlay {
    std::int64_t hundredths = 0;
    std::string replay;   // packed; empty when the score was kept without one
};

struct BestScore {
    std::string uid;
    std::int64_t hundredths = 0;
};

// What a store counts for the metrics page, on its own threads.
struct StoreMetrics {
    Counter stored;                     // submissions committed that lowered (or made) their score
    Counter notBetter;                  // submissions committed that changed nothing
    Counter writeErrors;                // commits that failed
    Counter readErrors;                 // queries that failed
    Counter reloads;                    // full loads of an index kept from notifications, after a lost connection (PostgreSQL)
    Histogram batchSizes{batchBuckets}; // submissions per commit
    Histogram commitSeconds{latencyBuckets};
};

// The database connections of a store that holds several (PostgreSQL).
struct ConnectionCounts {
    std::uint64_t open = 0;             // connected now
    std::uint64_t busy = 0;             // of the store's threads, those at work on a batch now
    std::uint64_t most = 0;             // the threads, each with a connection of its own
};

class ScoreStore {
public:
    virtual ~ScoreStore() = default;

    // Keeps the lower of the stored and the given value. Returns once the result is durable;
    // throws StoreError when it could not be stored.
    virtual void submit(const SubmittedScore& score) = 0;

    // The same, answering through done (failed with the StoreError's reason when it could not be stored),
    // possibly on another thread and after the call has returned: a store that commits in the
    // background lets the caller's thread serve others meanwhile. By default it calls submit().
    virtual void submitThen(SubmittedScore score, std::function<void(Outcome outcome)> done);

    // The stored value of each listed uid that has one, in the order of the list; uids are
    // listed once each. Throws StoreError.
    virtual std::vector<BestScore> best(int nutType, int level, const std::vector<std::string>& uids) = 0;

    // The same, answering through done (the scores, or a failure with the StoreError's reason),
    // possibly on another thread after the call has returned: a store
    // that waits for a database server lets the caller's thread serve others meanwhile. By
    // default it calls best().
    virtual void bestThen(int nutType, int level, std::vector<std::string> uids,
                          std::function<void(std::vector<BestScore> found, Outcome outcome)> done);

    // The place of uid's best score with nutType on level among every stored score of that pair,
    // and uid's best of every pair: both from the in-memory index, never waiting on a database.
    // Nothing (an empty list) when uid has no score. By default a store cannot say: StoreError.
    virtual std::optional<ScorePlace> place(const std::string& uid, int nutType, int level);
    virtual std::vector<PairBest> bests(const std::string& uid);

    // Whether the store can take a submission now: done gets ok, else a failure with the reason;
    // possibly on another thread. By default a lookup that must reach the database.
    virtual void readyThen(std::function<void(Outcome outcome)> done);

    // The stored score of uid with nutType on level and its replay: done gets nothing when there
    // is no such score, or a failure with the StoreError's reason; possibly on another thread. By default a store keeps no replays: the score alone, read through best().
    virtual void playThen(std::string uid, int nutType, int level,
                          std::function<void(std::optional<StoredPlay> found, Outcome outcome)> done);

    const StoreMetrics& metrics() const { return counted; }
    // The schema version the database is at, once the start's steps have run.
    int schemaVersion() const { return schemaReached; }
    // The best scores held in memory now (what queries are answered from).
    virtual std::size_t scoresHeld() const { return 0; }
    // The link that keeps the scores in memory current from other instances' writes (PostgreSQL):
    // whether it is connected now, and how long ago its last notification came (none yet: nothing).
    struct FeedLink {
        bool linked = false;
        std::optional<std::chrono::steady_clock::duration> sinceNotified;
    };
    virtual std::optional<FeedLink> feedLink() const { return std::nullopt; }
    // Nothing for a store without a pool of connections.
    virtual std::optional<ConnectionCounts> connections() const { return std::nullopt; }

protected:
    StoreMetrics counted;
    int schemaReached = 0;

    // For a store whose submitThen is its real path: submit() as a wait for that answer.
    void submitAndWait(const SubmittedScore& score);
};

struct StoreOptions {
    int connections = 1;          // PostgreSQL: connections that read replays
    int writers = 2;              // PostgreSQL: connections that store submissions
    bool sqliteFullSync = false;  // SQLite: sync the disk at every commit (survives a power cut)
};

// address: "sqlite:PATH" or a PostgreSQL connection URI ("postgresql://..."). Creates or upgrades
// the schema, one log line a step. Throws StoreError with a one-line reason.
std::unique_ptr<ScoreStore> openScoreStore(const std::string& address, StoreOptions options = {});

// What a start would find in a database and do to it, read without changing anything.
struct SchemaCheck {
    int version = 0;                    // the database's; 0 for an empty one
    int newest = 0;                     // this program's
    std::vector<std::string> steps;     // what a start would run, in order ("2: adding ...")
    std::string refusal;                // why a start would refuse the database; empty when it would not
    std::string note;                   // anything else worth saying (a running service holds the file)
};
// Throws StoreError when the database cannot be read at all.
SchemaCheck checkSchema(const std::string& address);

} // namespace server
