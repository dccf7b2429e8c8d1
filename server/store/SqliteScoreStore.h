// SqliteScoreStore: the default store, one SQLite file in WAL mode. One writer thread commits
// the submissions that arrive together in one transaction (so an fsync serves many requests).
// Queries read in parallel from an index of every best score kept in memory (32 to 64 bytes a
// score), which the writer updates after each commit: a query of 50 uids costs microseconds
// instead of 50 B-tree searches. A commit counts only while the file is still where the next
// start will open it: once it has been deleted or moved, submissions fail instead. The file belongs to one process at a time (a lock file next to
// it), so the index never misses another writer's rows; several instances share PostgreSQL instead.
#pragma once
#include "platform/Guarded.h"
#include "server/core/SharedMutex.h"
#include "server/store/ScoreIndex.h"
#include "server/store/ScoreStore.h"

#include "server/core/WorkQueue.h"

#include <array>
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

    // What a start would do to the database at path, read without changing it. Throws StoreError.
    static SchemaCheck check(const std::string& path);

    void submit(const SubmittedScore& score) override;
    // done runs on the writer thread, after the commit.
    void submitThen(SubmittedScore score, std::function<void(Outcome outcome)> done) override;
    std::vector<BestScore> best(int nutType, int level, const std::vector<std::string>& uids) override;
    std::optional<ScorePlace> place(const std::string& uid, int nutType, int level) override;
    std::vector<PairBest> bests(const std::string& uid) override;
    // Tests and benchmarks: the memory of the index's places.
    std::size_t placeBytes();
    // Whether a write reaches the file now: the outcome of the last commit when it is recent,
    // else of a small write made for the purpose. done may run on the writer thread.
    void readyThen(std::function<void(Outcome outcome)> done) override;
    // Read by one of the reader threads, which answers on it: never the writer's, so replays
    // asked for often cost the submissions nothing but the disk they share.
    void playThen(std::string uid, int nutType, int level,
                  std::function<void(std::optional<StoredPlay> found, Outcome outcome)> done) override;

    // Copies the database into file while the store runs (SQLite's backup API), a few hundred
    // pages at a time between the writer's commits, so submissions wait for one step at most;
    // commits made meanwhile are in the copy. The copy is written beside file and renamed to it
    // when whole, after a sync made on a thread of its own (which done runs on): an empty text once
    // file is whole and on the disk, else why not.
    void backupThen(std::string file, std::function<void(Outcome outcome)> done);
    const std::string& databasePath() const { return path; }

    // Tests: runs on the writer thread while the index grows, after the larger copy is built
    // and before it replaces the one queries read.
    void setGrowingHook(std::function<void()> hook) { growingHook = std::move(hook); }
    // Tests: runs before a whole copy is synced, on the thread that syncs it.
    void setSyncingHook(std::function<void()> hook) { syncingHook = std::move(hook); }

    std::size_t scoresHeld() const override;

private:
    struct Connection;
    struct Pending : SubmittedScore {
        std::function<void(Outcome outcome)> done;
        bool probe = false;                   // a health check: writes nothing of its own
        // Set for a replay's lookup, which writes nothing; done is then unused.
        std::function<void(std::optional<StoredPlay> found, Outcome outcome)> read = {};
        std::string backupTo = {};            // set for a backup, answered through done
    };
    struct Backup;

    std::unique_ptr<Connection> connect() const;
    void loadIndex();
    void writeLoop();
    void readLoop(Connection& reader);
    void commit(std::vector<Pending>& batch);
    void answerReads(Connection& reader, std::vector<Pending>& reads);
    void startBackup(Pending& request);
    // Copies the next pages of the backup under way; ends it when it is whole or failed.
    void stepBackup();
    void updateIndex(const std::vector<Pending>& batch);
    // Ok while the file (and its WAL) is where the store opened it, else failed with why not.
    Outcome fileMoved();
    std::uint64_t freeBytes() const;          // of the disk that holds the file

    std::string path;
    int lockFd = -1;                          // held for the life of the store
    std::unique_ptr<Connection> writer;
    std::unique_ptr<Backup> backup;           // the one under way; writer thread only
    std::vector<Pending> backupsWaiting;      // asked for while one runs; writer thread only
    // Copies whole but not yet synced and renamed, finished off the writer's thread.
    WorkQueue<std::function<void()>> finishing;
    std::thread finisher;

    mutable SharedMutex indexMutex;
    ScoreIndex index QUILLABY_GUARDED_BY(indexMutex);

    std::function<void()> growingHook;
    std::function<void()> syncingHook;

    WorkQueue<Pending> queue;
    std::thread writerThread;
    // Connections of their own that read stored replays from the last commit's snapshot (WAL
    // lets them read beside the writer), each with its thread.
    std::vector<std::unique_ptr<Connection>> readers;
    WorkQueue<Pending> reads;
    std::vector<std::thread> readerThreads;

    // The outcome of the latest write, for readyThen.
    platform::Mutex healthMutex;
    Outcome lastWriteOutcome QUILLABY_GUARDED_BY(healthMutex) = Outcome::ok();
    std::chrono::steady_clock::time_point lastWrite QUILLABY_GUARDED_BY(healthMutex){};
    Outcome vanished = Outcome::ok();        // failed once the file no longer counts; writer thread only
    // The WAL and its index as they were opened: SQLite watches only the main file for a move, and
    // a commit into a deleted -wal is lost at the next crash. Writer thread only after the start.
    struct Sibling {
        std::string path;
        std::uint64_t device = 0, inode = 0;
        bool known = false;
    };
    std::array<Sibling, 2> siblings;
    // The free space of the file's disk when a commit last failed for want of it; writer thread
    // only. A health check's own small write may still fit where a submission's did not, so the
    // store counts as full until a submission commits again or the disk has more room than then.
    std::optional<std::uint64_t> fullWithFree;
};

} // namespace server
