// PostgresScoreStore: the store for several instances sharing one database, through libpq.
// Queries are answered from memory, by a ScoreFeed that each instance loads at the start and
// keeps current from the database's notifications; the database takes the writes. Submissions
// are committed in the background by a few writer threads, each with a connection of its own: a
// writer takes every submission waiting, stores them with one multi-row upsert that keeps the
// minimum and notifies every instance of the rows that became better (one transaction, one disk
// sync), puts those rows into its own instance's index, and answers them after the commit. The
// upsert keeps the minimum, so instances never need to agree on anything else. The SQL stays
// within what the engines that speak PostgreSQL's protocol (CockroachDB, YugabyteDB, Citus) also
// accept. Every wait on the database is bounded (PostgresSettings, PostgresConnection): a
// request that has waited past its bound is answered with an error instead, and a connection
// that overran a bound is dropped, never reused. Health checks have a connection and a thread of
// their own. The replays kept beside the scores are read on demand by reader threads, each with
// a connection of its own.
#pragma once
#include "platform/Guarded.h"
#include "server/store/PostgresSettings.h"
#include "server/store/ScoreStore.h"
#include "server/core/WorkQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace server {

class ScoreFeed;

class PostgresScoreStore final : public ScoreStore {
public:
    // conninfo: a libpq connection URI. readers and writers: the threads that read replays and
    // store submissions, each with a connection of its own. Takes the schema forward and loads
    // every score before it returns. Throws StoreError, also when the database does not answer
    // within the address's bounds.
    explicit PostgresScoreStore(std::string conninfo, int readers = 1, int writers = 2);
    // Answers every submission and replay lookup still waiting before it returns.
    ~PostgresScoreStore() override;

    void submit(const SubmittedScore& score) override;
    // done runs on a writer thread, after the commit.
    void submitThen(SubmittedScore score, std::function<void(Outcome outcome)> done) override;
    // From memory: what this instance stored is there once it has been answered, what another
    // stored once its notification has arrived (see ScoreFeed).
    std::vector<BestScore> best(int nutType, int level, const std::vector<std::string>& uids) override;
    // From this instance's index: its own writes at once, the others' as their notifications come.
    std::optional<ScorePlace> place(const std::string& uid, int nutType, int level) override;
    std::vector<PairBest> bests(const std::string& uid) override;
    // done runs on the calling thread, before the call returns.
    void bestThen(int nutType, int level, std::vector<std::string> uids,
                  std::function<void(std::vector<BestScore> found, Outcome outcome)> done) override;
    // A statement on a connection of its own, bounded by healthWait; done runs on that thread.
    // Asked while a check is under way, it gets that check's outcome.
    void readyThen(std::function<void(Outcome outcome)> done) override;
    // done runs on a reader thread.
    void playThen(std::string uid, int nutType, int level,
                  std::function<void(std::optional<StoredPlay> found, Outcome outcome)> done) override;
    // The writers', readers', health check's and listener's connections.
    std::optional<ConnectionCounts> connections() const override;
    std::size_t scoresHeld() const override;
    std::optional<FeedLink> feedLink() const override;

    // What a start would do to the database at conninfo, read without changing it. Throws StoreError.
    static SchemaCheck check(const std::string& conninfo);

    // Tests: the index and its listener.
    const ScoreFeed& scoreFeed() const { return *feed; }

    // The most submissions one statement stores.
    static constexpr int maxBatch = 256;
    static constexpr std::chrono::milliseconds healthWait{800};
    // The database's bound on building an index of the table when the schema is taken forward
    // (millions of rows take far longer than any other statement's bound).
    static constexpr std::chrono::milliseconds indexBuildWait{std::chrono::minutes(10)};

    struct Connection;

private:
    using Clock = std::chrono::steady_clock;
    struct Pending : SubmittedScore {
        std::function<void(Outcome outcome)> done;
        Clock::time_point deadline;   // when the request has waited its bound
    };
    struct PlayLookup {
        std::string uid;
        int nutType;
        int level;
        std::function<void(std::optional<StoredPlay> found, Outcome outcome)> done;
        Clock::time_point deadline;
    };

    // A new connection, within the connect bound and by deadline. Throws StoreError.
    std::unique_ptr<Connection> connect(Clock::time_point deadline);
    // Takes the schema forward to this program's version; refuses a newer one. Throws StoreError.
    // The version reached; one log line a step.
    static int migrate(Connection& db);
    void readLoop();
    // Reads the score and replay of lookup's uid (reconnecting when the connection is dead). Throws StoreError.
    std::optional<StoredPlay> readPlay(std::unique_ptr<Connection>& connection, const PlayLookup& lookup);
    void writeLoop();
    // Stores the batch on connection (reconnecting it when it is dead) and answers it.
    void commit(std::unique_ptr<Connection>& connection, std::vector<Pending>& batch);
    void healthLoop();
    // Ok when a statement ran within healthWait, else failed with the reason.
    Outcome check(std::unique_ptr<Connection>& connection);

    PostgresSettings settings;
    std::atomic<std::uint64_t> openConnections{0};   // of the threads below (the listener's apart)
    std::atomic<std::uint64_t> busyThreads{0};       // readers, writers and the health check at work now
    std::unique_ptr<ScoreFeed> feed;   // outlives the threads, which put their writes into it

    platform::Mutex healthMutex;
    std::condition_variable healthAsked;
    std::vector<std::function<void(Outcome outcome)>> healthWaiting QUILLABY_GUARDED_BY(healthMutex);
    bool closing QUILLABY_GUARDED_BY(healthMutex) = false;
    std::thread health;

    WorkQueue<Pending> queue;
    WorkQueue<PlayLookup> plays;
    std::vector<std::thread> threads;
};

} // namespace server
