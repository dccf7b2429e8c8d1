// SqliteScoreStore: the default store, one SQLite file in WAL mode. One writer thread commits
// the submissions that arrive together in one transaction (so an fsync serves many requests).
// Queries read in parallel from an index of every best score kept in memory (64 bytes a score at
// most), which the writer updates after each commit: a query of 50 uids costs microseconds
// instead of 50 B-tree searches. The file belongs to one process at a time (a lock file next to
// it), so the index never misses another writer's rows; several instances share PostgreSQL instead.
#pragma once
#include "server/ScoreIndex.h"
#include "server/ScoreStore.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <thread>

struct sqlite3;
struct sqlite3_stmt;

namespace server {

class SqliteScoreStore final : public ScoreStore {
public:
    // durableAgainstPowerLoss: sync the disk at every commit (synchronous=FULL). Without it a
    // committed submission survives any crash of the process but not of the machine. Throws StoreError.
    explicit SqliteScoreStore(std::string path, bool durableAgainstPowerLoss = false);
    ~SqliteScoreStore() override;

    void submit(const std::string& uid, int nutType, int level, std::int64_t hundredths) override;
    // done runs on the writer thread, after the commit.
    void submitThen(std::string uid, int nutType, int level, std::int64_t hundredths,
                    std::function<void(std::string error)> done) override;
    std::vector<BestScore> best(int nutType, int level, const std::vector<std::string>& uids) override;

private:
    struct Connection;
    struct Pending {
        std::string uid;
        int nutType;
        int level;
        std::int64_t hundredths;
        std::function<void(std::string error)> done;
    };

    std::unique_ptr<Connection> connect() const;
    void loadIndex();
    void writeLoop();
    void commit(std::vector<Pending>& batch);

    std::string path;
    int lockFd = -1;                          // held for the life of the store
    std::unique_ptr<Connection> writer;

    std::shared_mutex indexMutex;
    ScoreIndex index;                         // guarded by indexMutex

    std::mutex queueMutex;
    std::condition_variable queued;
    std::vector<Pending> queue;
    bool stopping = false;
    std::thread writerThread;
};

} // namespace server
