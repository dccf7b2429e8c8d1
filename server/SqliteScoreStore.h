// SqliteScoreStore: the default store, one SQLite file in WAL mode. One writer thread commits
// the submissions that arrive together in one transaction (so an fsync serves many requests);
// queries read in parallel, each on a connection of its own.
#pragma once
#include "server/ScoreStore.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

struct sqlite3;
struct sqlite3_stmt;

namespace server {

class SqliteScoreStore final : public ScoreStore {
public:
    explicit SqliteScoreStore(std::string path);   // throws StoreError
    ~SqliteScoreStore() override;

    void submit(const std::string& uid, int nutType, int level, std::int64_t hundredths) override;
    std::vector<BestScore> best(int nutType, int level, const std::vector<std::string>& uids) override;

private:
    struct Connection;
    struct Pending {
        const std::string& uid;
        int nutType;
        int level;
        std::int64_t hundredths;
        std::promise<void> done;
    };

    std::unique_ptr<Connection> connect() const;
    void writeLoop();
    void commit(const std::vector<Pending*>& batch);
    std::unique_ptr<Connection> takeReader();
    void returnReader(std::unique_ptr<Connection> reader);

    std::string path;
    std::unique_ptr<Connection> writer;

    std::mutex queueMutex;
    std::condition_variable queued;
    std::vector<Pending*> queue;
    bool stopping = false;
    std::thread writerThread;

    std::mutex readersMutex;
    std::vector<std::unique_ptr<Connection>> idleReaders;
};

} // namespace server
