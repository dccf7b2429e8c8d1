// ScoreFeed: every best score of a PostgreSQL database in memory (a ScoreIndex), so that an
// instance answers queries without the database. Loaded at the start with one COPY and kept
// current from the database's notifications on channelName: the statement that stores a better
// score notifies "nut lvl uid hundredths" in its own transaction, and a listener thread with a
// connection of its own applies what arrives. The index keeps the lower value, so the order of
// arrival never matters. When the listener's connection is lost (or stops answering its
// heartbeat) it reconnects, listens, and only then reloads everything: whatever was stored while
// it was away is in the reload's snapshot or in a notification after it. Every wait on the
// database is bounded as the store's are (PostgresConnection), so that neither a reconnection
// to a dead host nor a database gone silent holds the listener, or shutdown, for longer than a
// bound. Safe from many threads.
#pragma once
#include "platform/Guarded.h"
#include "server/core/Metrics.h"
#include "server/store/PostgresSettings.h"
#include "server/store/ScoreIndex.h"
#include "server/store/ScoreStore.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace server {

class ScoreFeed {
public:
    static constexpr const char* channelName = "quillaby_scores";
    static constexpr const char* applicationName = "quillaby-scores feed";   // of the listener's connection
    // How often the listener checks that its connection still answers, and how long it waits
    // for the answer before it counts the connection as lost.
    static constexpr auto heartbeatEvery = std::chrono::seconds(1);
    static constexpr auto heartbeatWait = std::chrono::seconds(2);
    static constexpr auto reconnectPause = std::chrono::milliseconds(250);
    // The database's bound on a full load (statement_timeout for the COPY alone, when the
    // address's own bound is shorter): a load of millions of rows takes seconds, far longer than
    // the bound on any other statement. The wait for each piece of the load keeps the usual bound.
    static constexpr auto reloadWait = std::chrono::milliseconds(std::chrono::minutes(10));

    // Connects, listens and loads every score before it returns, each wait within settings'
    // bounds; reloads (if given) counts each full load after a lost connection. Throws StoreError.
    explicit ScoreFeed(PostgresSettings settings, Counter* reloads = nullptr);
    ~ScoreFeed();

    // Appends the score of each listed uid that has one, in list order.
    void findAll(int nutType, int level, const std::vector<std::string>& uids, std::vector<BestScore>& found) const;
    std::optional<ScorePlace> placeOf(const std::string& uid, int nutType, int level) const;
    std::vector<PairBest> bestsOf(const std::string& uid) const;
    // Scores this instance has just stored (after their commit, before they are answered).
    void keepLowest(const std::vector<SubmittedScore>& stored);

    // Tests: how many full loads have completed (the first one included), and a way to see the
    // listener's database connection.
    int loads() const { return completedLoads.load(); }
    std::size_t size() const;              // best scores held now
    int listenerPid() const { return backendPid.load(); }

    // The listener's link, for the metrics page: whether it is connected and listening now, and
    // how long ago the last notification arrived (none yet: nothing).
    struct State {
        bool linked = false;
        std::optional<std::chrono::steady_clock::duration> sinceNotified;
    };
    State state() const;

    struct Listener;

private:
    void listen();                         // the listener thread
    // Connects, listens, and replaces the index with a full load. Throws StoreError.
    void connectAndLoad();
    void apply(const std::vector<SubmittedScore>& scores) QUILLABY_REQUIRES(changeMutex);

    PostgresSettings settings;
    Counter* reloadCount;
    std::unique_ptr<Listener> listener;    // listener thread only, once started

    // Changes to the index (notifications, own writes, a reload's swap) one at a time; queries
    // read it under readMutex meanwhile and wait only for the slices that change it.
    platform::Mutex changeMutex;
    mutable std::shared_mutex readMutex;
    ScoreIndex index;                      // changed under both, read under either
    bool reloading QUILLABY_GUARDED_BY(changeMutex) = false;
    std::vector<SubmittedScore> sinceReload QUILLABY_GUARDED_BY(changeMutex);   // own writes while reloading

    std::atomic<int> completedLoads = 0;
    std::atomic<int> backendPid = 0;
    std::atomic<bool> linked = false;
    std::atomic<std::chrono::steady_clock::rep> lastNotified = 0;   // steady clock ticks; 0: none yet
    int wakeFd = -1;                       // an eventfd that ends the listener's wait
    std::atomic<bool> stopping = false;
    std::thread thread;
};

} // namespace server
