// PostgresScoreStore: the store for several instances sharing one database, through libpq.
// Queries are answered in the background by reader threads, each with a connection of its own
// and its statements prepared once, with the whole list in one statement. Submissions are committed in the background by a few writer
// threads, each with a connection of its own: a writer takes every submission waiting, stores
// them with one multi-row upsert that keeps the minimum (one transaction, one disk sync), and
// answers them after the commit. The upsert keeps the minimum, so instances never need to agree
// on anything else; nothing is cached between requests. The SQL stays within what the engines
// that speak PostgreSQL's protocol (CockroachDB, YugabyteDB, Citus) also accept.
#pragma once
#include "server/ScoreStore.h"

#include "server/WorkQueue.h"

#include <thread>

namespace server {

class PostgresScoreStore final : public ScoreStore {
public:
    // conninfo: a libpq connection URI. readers and writers: the threads that answer queries and
    // store submissions, each with a connection of its own. Throws StoreError.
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
    // done runs on a reader thread.
    void playThen(std::string uid, int nutType, int level,
                  std::function<void(std::optional<StoredPlay> found, std::string error)> done) override;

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
        // Set for a replay's lookup (of uids' one uid); done is then unused.
        std::function<void(std::optional<StoredPlay> found, std::string error)> play = {};
    };

    std::unique_ptr<Connection> connect();
    // Takes the schema forward to this program's version; refuses a newer one. Throws StoreError.
    static void migrate(Connection& db);
    void readLoop();
    // Runs the lookup on connection (reconnecting it when it is dead). Throws StoreError.
    std::vector<BestScore> lookUp(std::unique_ptr<Connection>& connection, const Lookup& lookup);
    // Sends the lookups in one go and reads their answers into found, in order (libpq's
    // pipeline: one round trip instead of one each). False when any of it failed; the
    // connection is then dropped and nothing of found is to be used.
    bool lookUpTogether(std::unique_ptr<Connection>& connection, const std::vector<Lookup>& batch,
                        std::vector<std::vector<BestScore>>& found);
    // Reads the score and replay of lookup.play's one uid. Throws StoreError.
    std::optional<StoredPlay> readPlay(std::unique_ptr<Connection>& connection, const Lookup& lookup);
    void writeLoop();
    // Stores the batch on connection (reconnecting it when it is dead) and answers it.
    void commit(std::unique_ptr<Connection>& connection, std::vector<Pending>& batch);

    std::string conninfo;

    WorkQueue<Pending> queue;
    WorkQueue<Lookup> lookups;
    std::vector<std::thread> threads;
};

} // namespace server
