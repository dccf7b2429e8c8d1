// PostgresScoreStore: the store for several instances sharing one database, through libpq.
// Queries borrow a connection from a pool (each with its statements prepared once) and ask for
// the whole list in one statement. Submissions are committed in the background by a few writer
// threads, each with a connection of its own: a writer takes every submission waiting, stores
// them with one multi-row upsert that keeps the minimum (one transaction, one disk sync), and
// answers them after the commit. The upsert keeps the minimum, so instances never need to agree
// on anything else; nothing is cached between requests. The SQL stays within what the engines
// that speak PostgreSQL's protocol (CockroachDB, YugabyteDB, Citus) also accept.
#pragma once
#include "server/ScoreStore.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace server {

class PostgresScoreStore final : public ScoreStore {
public:
    // conninfo: a libpq connection URI. connections: the most the query pool opens; writers: the
    // writer threads (each with its own connection). Throws StoreError.
    PostgresScoreStore(std::string conninfo, int connections, int writers = 2);
    // Answers every submission still waiting before it returns.
    ~PostgresScoreStore() override;

    void submit(const std::string& uid, int nutType, int level, std::int64_t hundredths) override;
    // done runs on a writer thread, after the commit.
    void submitThen(std::string uid, int nutType, int level, std::int64_t hundredths,
                    std::function<void(std::string error)> done) override;
    std::vector<BestScore> best(int nutType, int level, const std::vector<std::string>& uids) override;

    // The most submissions one statement stores.
    static constexpr int maxBatch = 256;

    struct Connection;

private:
    struct Pending {
        std::string uid;
        int nutType;
        int level;
        std::int64_t hundredths;
        std::function<void(std::string error)> done;
    };
    class Lease;

    std::unique_ptr<Connection> connect();
    std::unique_ptr<Connection> acquire();
    void release(std::unique_ptr<Connection> connection);
    void writeLoop();
    // Stores the batch on connection (reconnecting it when it is dead) and answers it.
    void commit(std::unique_ptr<Connection>& connection, std::vector<Pending>& batch);

    std::string conninfo;
    int maxConnections;
    std::mutex mutex;
    std::condition_variable returned;
    std::vector<std::unique_ptr<Connection>> idle;
    int open = 0;

    std::mutex queueMutex;
    std::condition_variable queued;
    std::deque<Pending> queue;                // guarded by queueMutex
    bool stopping = false;                    // guarded by queueMutex
    std::vector<std::thread> writerThreads;
};

} // namespace server
