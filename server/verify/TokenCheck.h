// TokenCheck: decides whether an access token belongs to the uid a submission names.
// GraphTokenCheck asks the Graph request "/me" and remembers the answer for a while, so a
// player's submissions cost one Graph request per cache period. The Graph is asked by a few
// threads of the check's own, never on the caller's: a slow Graph holds no HTTP thread, and the
// checks waiting for one are bounded. Safe from many threads.
#pragma once
#include "server/core/Metrics.h"
#include "server/core/TurnAway.h"
#include "server/core/WorkQueue.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace server {

enum class TokenVerdict { Confirmed, Refused, Unavailable };

// What a token check counts for the metrics page.
struct TokenCounts {
    std::uint64_t confirmed = 0, refused = 0, unavailable = 0;   // verdicts given
    std::uint64_t cacheHits = 0, cacheMisses = 0;               // checks answered from the cache, or not
    std::uint64_t cacheEntries = 0;                             // tokens remembered now
};

class TokenCheck {
public:
    virtual ~TokenCheck() = default;
    virtual TokenVerdict check(const std::string& token, const std::string& uid) = 0;
    // The same, answering through done, possibly later on another thread. By default it calls check().
    virtual void checkThen(const std::string& token, const std::string& uid, std::function<void(TokenVerdict)> done) {
        done(check(token, uid));
    }
    // Whether a fresh token could be checked now (for the readiness answer).
    virtual bool available() const { return true; }
    virtual TokenCounts counts() const { return {}; }
    // How long each request to the Graph took, answered or not; nullptr when none are made.
    virtual const Histogram* graphSeconds() const { return nullptr; }
};

class GraphTokenCheck final : public TokenCheck {
public:
    struct Options {
        std::string graphAddress;                        // e.g. "https://graph.facebook.com"
        std::chrono::seconds confirmedFor{3600};         // how long a confirmed token is trusted
        std::chrono::seconds refusedFor{60};             // how long a refused token stays refused
        std::chrono::milliseconds timeout{5000};         // the whole Graph request
        std::size_t maxEntries = 100'000;
        int askers = 8;                                  // Graph requests at once
        std::size_t maxWaiting = 256;                    // checks waiting for an asker; more are Unavailable
                                                         // (so are those that waited longer than timeout)
        // A check turned away for want of room is answered Unavailable this much later, so that a
        // flood of fresh tokens cannot come straight back and keep the HTTP threads busy refusing
        // it; past maxTurnedAway held at once, at once again.
        std::chrono::milliseconds turnAwayAfter{1000};
        std::size_t maxTurnedAway = 100'000;
    };
    explicit GraphTokenCheck(Options options);
    ~GraphTokenCheck() override;

    TokenVerdict check(const std::string& token, const std::string& uid) override;
    // done runs at once when the answer is remembered or no asker is free to wait for, else on
    // one of the askers' threads.
    void checkThen(const std::string& token, const std::string& uid, std::function<void(TokenVerdict)> done) override;
    // False while the Graph's last answer was a failure less than 10 s ago, or no check may wait.
    bool available() const override;
    TokenCounts counts() const override;
    const Histogram* graphSeconds() const override { return &graphLatency; }

private:
    struct Entry {
        std::string uid;                                  // empty: the token was refused
        std::chrono::steady_clock::time_point expires;
    };
    // The id the Graph gives for the token, "" when it refuses it, nothing when it cannot be asked.
    std::optional<std::string> askGraph(const std::string& token);
    std::optional<TokenVerdict> remembered(const std::string& token, const std::string& uid);
    TokenVerdict askAndRemember(const std::string& token, const std::string& uid);
    void askLoop();
    TokenVerdict counted(TokenVerdict verdict);

    struct Check {
        std::string token;
        std::string uid;
        std::function<void(TokenVerdict)> done;
        std::chrono::steady_clock::time_point queued = std::chrono::steady_clock::now();
    };

    Options options;
    mutable std::mutex mutex;
    std::unordered_map<std::string, Entry> cache;         // keyed by token; never printed
    WorkQueue<Check> waiting;
    std::atomic<bool> stopping{false};
    // Milliseconds of the steady clock when the Graph last answered, and last failed to.
    std::atomic<std::int64_t> lastAnswered{0}, lastFailed{0};
    std::array<Counter, 3> verdicts;                      // by TokenVerdict
    Counter cacheHits, cacheMisses;
    Histogram graphLatency{latencyBuckets};
    std::vector<std::thread> askers;

    TurnAway<Check> turnedAway;                           // answered Unavailable turnAwayAfter after they came
};

} // namespace server
