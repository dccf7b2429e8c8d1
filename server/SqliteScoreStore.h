// SqliteScoreStore: the default store, one SQLite file in WAL mode. One writer thread commits
// the submissions that arrive together in one transaction (so an fsync serves many requests).
// Queries read in parallel from an index of every best score kept in memory (32 to 64 bytes a
// score), which the writer updates after each commit: a query of 50 uids costs microseconds
// instead of 50 B-tree searches. A commit counts only while the file is still where the next
// start will open it: once it has been deleted or moved, submissions fail instead. The file belongs to one process at a time (a lock file next to
// it), so the index never misses another writer's rows; several instances share PostgreSQL instead.
#pragma once
#include "server/ScoreIndex.h"
#include "server/ScoreStore.h"

#include "server/WorkQueue.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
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

    void submit(const SubmittedScore& score) override;
    // done runs on the writer thread, after the commit.
    void submitThen(SubmittedScore score, std::function<void(std::string error)> done) override;
    std::vector<BestScore> best(int nutType, int level, const std::vector<std::string>& uids) override;
    std::optional<ScorePlace> place(const std::string& uid, int nutType, int level) override;
    std::vector<PairBest> bests(const std::string& uid) override;
    // Tests and benchmarks: the memory of the index's places.
    std::size_t placeBytes();
    // Whether a write reaches the file now: the outcome of the last commit when it is recent,
    // else of a small write made for the purpose. done may run on the writer thread.
    void readyThen(std::function<void(std::string error)> done) override;
    // Read by the writer thread, which answers on it.
    void playThen(std::string uid, int nutType, int level,
                  std::function<void(std::optional<StoredPlay> found, std::string error)> done) override;

    // Copies the database into file while the store runs (SQLite's backup API), a few hundred
    // pages at a time between the writer's commits, so submissions wait for one step at most;
    // commits made meanwhile are in the copy. The copy is written beside file and renamed to it
    // when whole. done runs on the writer thread: an empty text once file is whole, else why not.
    void backupThen(std::string file, std::function<void(std::string error)> done);

    // Tests: runs on the writer thread while the index grows, after the larger copy is built
    // and before it replaces the one queries read.
    void setGrowingHook(std::function<void()> hook) { growingHook = std::move(hook); }

private:
    struct Connection;
    struct Pending : SubmittedScore {
        std::function<void(std::string error)> done;
        bool probe = false;                   // a health check: writes nothing of its own
        // Set for a replay's lookup, which writes nothing; done is then unused.
        std::function<void(std::optional<StoredPlay> found, std::string error)> read = {};
        std::string backupTo = {};            // set for a backup, answered through done
    };
    struct Backup;

    std::unique_ptr<Connection> connect() const;
    void loadIndex();
    void writeLoop();
    void commit(std::vector<Pending>& batch);
    void answerReads(std::vector<Pending>& reads);
    void startBackup(Pending& request);
    // Copies the next pages of the backup under way; ends it when it is whole or failed.
    void stepBackup();
    void updateIndex(const std::vector<Pending>& batch);
    // Empty while the file (and its WAL) is where the store opened it, else why not.
    std::string fileMoved() const;
    std::uint64_t freeBytes() const;          // of the disk that holds the file

    std::string path;
    int lockFd = -1;                          // held for the life of the store
    std::unique_ptr<Connection> writer;
    std::unique_ptr<Backup> backup;           // the one under way; writer thread only
    std::vector<Pending> backupsWaiting;      // asked for while one runs; writer thread only

    std::shared_mutex indexMutex;
    ScoreIndex index;                         // guarded by indexMutex

    std::function<void()> growingHook;

    WorkQueue<Pending> queue;
    std::thread writerThread;

    // The outcome of the latest write, for readyThen.
    std::mutex healthMutex;
    std::string lastWriteError;                               // guarded by healthMutex
    std::chrono::steady_clock::time_point lastWrite{};       // guarded by healthMutex
    std::string vanished;                     // why the file no longer counts; writer thread only
    // The free space of the file's disk when a commit last failed for want of it; writer thread
    // only. A health check's own small write may still fit where a submission's did not, so the
    // store counts as full until a submission commits again or the disk has more room than then.
    std::optional<std::uint64_t> fullWithFree;
};

} // namespace server
