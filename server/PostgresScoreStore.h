// PostgresScoreStore: the store for several instances sharing one database, through libpq.
// Queries are answered from memory, by a ScoreFeed that each instance loads at the start and
// keeps current from the database's notifications; the database takes the writes. Submissions
// are committed in the background by a few writer threads, each with a connection of its own: a
// writer takes every submission waiting, stores them with one multi-row upsert that keeps the
// minimum and notifies every instance of the rows that became better (one transaction, one disk
// sync), puts those rows into its own instance's index, and answers them after the commit. The
// upsert keeps the minimum, so instances never need to agree on anything else. Health checks
// still reach the database, through reader threads with connections of their own.
#pragma once
#include "server/ScoreStore.h"

#include "server/WorkQueue.h"

#include <thread>

namespace server {

class ScoreFeed;

class PostgresScoreStore final : public ScoreStore {
public:
    // conninfo: a libpq connection URI. readers and writers: the threads that answer health
    // checks and store submissions, each with a connection of its own. Loads every score before
    // it returns. Throws StoreError.
    PostgresScoreStore(std::string conninfo, int readers, int writers = 2);
    // Answers every submission and query still waiting before it returns.
    ~PostgresScoreStore() override;

    void submit(const SubmittedScore& score) override;
    // done runs on a writer thread, after the commit.
    void submitThen(SubmittedScore score, std::function<void(std::string error)> done) override;
    // From memory: what this instance stored is there once it has been answered, what another
    // stored once its notification has arrived (see ScoreFeed).
    std::vector<BestScore> best(int nutType, int level, const std::vector<std::string>& uids) override;
    // done runs on the calling thread, before the call returns.
    void bestThen(int nutType, int level, std::vector<std::string> uids,
                  std::function<void(std::vector<BestScore> found, std::string error)> done) override;
    // A lookup that reaches the database; done runs on a reader thread.
    void readyThen(std::function<void(std::string error)> done) override;

    // Tests: the index and its listener.
    const ScoreFeed& scoreFeed() const { return *feed; }

    // The most submissions one statement stores, and the most lookups a reader sends at once.
    static constexpr int maxBatch = 256;
    static constexpr int maxPipeline = 16;

    struct Connection;

private:
    struct Pending : SubmittedScore {
        std::function<void(std::string error)> done;
    };
    struct Lookup {
        int nutType;
        int level;
        std::vector<std::string> uids;
        std::function<void(std::vector<BestScore> found, std::string error)> done;
    };

    std::unique_ptr<Connection> connect();
    // The lookup run by a reader thread on the database; done runs on that thread.
    void lookUpInDatabase(int nutType, int level, std::vector<std::string> uids,
                          std::function<void(std::vector<BestScore> found, std::string error)> done);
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

    std::string conninfo;
    std::unique_ptr<ScoreFeed> feed;   // outlives the threads, which put their writes into it

    WorkQueue<Pending> queue;
    WorkQueue<Lookup> lookups;
    std::vector<std::thread> threads;
};

} // namespace server
