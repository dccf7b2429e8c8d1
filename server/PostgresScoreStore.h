// PostgresScoreStore: the store for several instances sharing one database, through libpq.
// Queries are answered in the background by reader threads, each with a connection of its own
// and its statements prepared once, with the whole list in one statement. Submissions are committed in the background by a few writer
// threads, each with a connection of its own: a writer takes every submission waiting, stores
// them with one multi-row upsert that keeps the minimum (one transaction, one disk sync), and
// answers them after the commit. The upsert keeps the minimum, so instances never need to agree
// on anything else; nothing is cached between requests. The SQL stays within what the engines
// that speak PostgreSQL's protocol (CockroachDB, YugabyteDB, Citus) also accept.
// Every wait on the database is bounded (PostgresSettings): libpq is driven through its
// asynchronous calls with a deadline on each poll, a request that has waited past its bound is
// answered with an error instead, and a connection that overran a bound is dropped, never reused.
#pragma once
#include "server/PostgresSettings.h"
#include "server/ScoreStore.h"
#include "server/WorkQueue.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace server {

class PostgresScoreStore final : public ScoreStore {
public:
    // conninfo: a libpq connection URI. readers and writers: the threads that answer queries and
    // store submissions, each with a connection of its own. Throws StoreError, also when the
    // database does not answer within the address's bounds.
    PostgresScoreStore(std::string conninfo, int readers, int writers = 2);
    // Answers every submission and query still waiting before it returns.
    ~PostgresScoreStore() override;

    void submit(const SubmittedScore& score) override;
    // done runs on a writer thread, after the commit.
    void submitThen(SubmittedScore score, std::function<void(std::string error)> done) override;
    std::vector<BestScore> best(int nutType, int level, const std::vector<std::string>& uids) override;
    // done runs on a reader thread.
    void bestThen(int nutType, int level, std::vector<std::string> uids,
                  std::function<void(std::vector<BestScore> found, std::string error)> done) override;
    // A statement on a connection of its own, bounded by healthWait; done runs on that thread.
    // Asked while a check is under way, it gets that check's outcome.
    void readyThen(std::function<void(std::string error)> done) override;

    // The most submissions one statement stores, and the most lookups a reader sends at once.
    static constexpr int maxBatch = 256;
    static constexpr int maxPipeline = 16;
    static constexpr std::chrono::milliseconds healthWait{800};

    struct Connection;

private:
    using Clock = std::chrono::steady_clock;
    struct Pending : SubmittedScore {
        std::function<void(std::string error)> done;
        Clock::time_point deadline;   // when the request has waited its bound
    };
    struct Lookup {
        int nutType;
        int level;
        std::vector<std::string> uids;
        std::function<void(std::vector<BestScore> found, std::string error)> done;
        Clock::time_point deadline;
    };

    // A new connection, within the connect bound and by deadline. Throws StoreError.
    std::unique_ptr<Connection> connect(Clock::time_point deadline);
    // When a wait of bound that starts now ends, and at the latest deadline.
    static Clock::time_point within(std::chrono::milliseconds bound, Clock::time_point deadline = Clock::time_point::max());
    void readLoop();
    // Runs the lookup on connection (reconnecting it when it is dead). Throws StoreError.
    std::vector<BestScore> lookUp(std::unique_ptr<Connection>& connection, const Lookup& lookup);
    // Sends the lookups in one go and reads their answers into found, in order (libpq's
    // pipeline: one round trip instead of one each). False when any of it failed; the
    // connection is then dropped and nothing of found is to be used.
    bool lookUpTogether(std::unique_ptr<Connection>& connection, const std::vector<Lookup>& batch,
                        std::vector<std::vector<BestScore>>& found);
    void writeLoop();
    // Stores the batch on connection (reconnecting it when it is dead) and answers it.
    void commit(std::unique_ptr<Connection>& connection, std::vector<Pending>& batch);
    void healthLoop();
    // Empty when a statement ran within healthWait, else the reason.
    std::string check(std::unique_ptr<Connection>& connection);

    PostgresSettings settings;

    std::mutex healthMutex;
    std::condition_variable healthAsked;
    std::vector<std::function<void(std::string error)>> healthWaiting;   // guarded by healthMutex
    bool closing = false;                                                 // guarded by healthMutex
    std::thread health;

    WorkQueue<Pending> queue;
    WorkQueue<Lookup> lookups;
    std::vector<std::thread> threads;
};

} // namespace server
