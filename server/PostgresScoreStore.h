// PostgresScoreStore: the store for several instances sharing one database, through libpq.
// A pool of connections, each with its statements prepared once; the upsert keeps the minimum,
// so instances never need to agree on anything else. The SQL stays within what the engines that
// speak PostgreSQL's protocol (CockroachDB, YugabyteDB, Citus) also accept.
#pragma once
#include "server/ScoreStore.h"

#include <condition_variable>
#include <mutex>

namespace server {

class PostgresScoreStore final : public ScoreStore {
public:
    // conninfo: a libpq connection URI. connections: the most the pool opens. Throws StoreError.
    PostgresScoreStore(std::string conninfo, int connections);
    ~PostgresScoreStore() override;

    void submit(const std::string& uid, int nutType, int level, std::int64_t hundredths) override;
    std::vector<BestScore> best(int nutType, int level, const std::vector<std::string>& uids) override;

    struct Connection;

private:
    class Lease;
    std::unique_ptr<Connection> connect();
    std::unique_ptr<Connection> acquire();
    void release(std::unique_ptr<Connection> connection);

    std::string conninfo;
    int maxConnections;
    std::mutex mutex;
    std::condition_variable returned;
    std::vector<std::unique_ptr<Connection>> idle;
    int open = 0;
};

} // namespace server
