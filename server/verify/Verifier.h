// Verifier: decides whether a submitted score comes with a play that earns it. It plays the
// submission's replay through a PlayRunner on worker threads of its own, from a bounded queue,
// and tells the caller (on a worker thread) whether the replay finishes the named level with the
// named nut type and exactly the named score. Safe from many threads.
//
// Modes: Required refuses a score whose replay is missing or does not play it out; Advisory lets
// such a score be stored, counted as unverified; Off (the service makes no Verifier) is as if
// nothing were checked.
#pragma once
#include "platform/Guarded.h"
#include "play/Replay.h"
#include "server/core/Metrics.h"
#include "server/core/Outcome.h"
#include "server/core/TurnAway.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace server {

class PlayRunner;

enum class VerifyMode { Required, Advisory, Off };
std::optional<VerifyMode> parseVerifyMode(std::string_view text);
std::string_view nameOf(VerifyMode mode);

// A replay's text may be this large: the whole submission must fit the 64 KiB body once form
// encoding has escaped the replay's spaces and line ends (about 40 % more), and a 60 s play with
// a pointer event at every update (about 38 KB) fits.
inline constexpr std::size_t maxReplayBytes = 40 * 1024;
// The longest play a replay may hold (the play's own bound), refused before it is played.
using play::longestPlayUpdates;
using play::updatesPerSecond;

// A Normal play is timed: its outcome lands in the update where the timer reaches the claimed
// time plus the 2 s between arrival and the win; a replay that ends later cannot earn the claim,
// and is refused before it is played (one second to spare). Bomb plays are bounded by their
// countdown and Touchy plays, scored by touches, by longestPlayUpdates alone.
inline constexpr std::int64_t claimedPlayUpdates(int nutType, std::int64_t hundredths) {
    const std::int64_t longest = longestPlayUpdates(nutType);
    if (nutType != 1 || hundredths < 0) return longest;
    const std::int64_t timer = (hundredths * updatesPerSecond + 99) / 100 + 1;
    return std::min(longest, timer + 3 * updatesPerSecond);
}

// What a submission claims, with the replay it brought (nothing when it brought none).
struct ReplayClaim {
    int level = 0;
    int nutType = 0;
    std::int64_t hundredths = 0;
    std::optional<std::string> replay;
};

// Who sent a claim: the verifier plays one replay at a time for each uid and for each address.
struct ClaimSender {
    std::string uid;
    std::string address;   // empty when not known
};

// Plays claim.replay and compares: ok when it earns the claim, else failed with the one-line reason.
// Everything that can be refused without playing is refused before the play starts.
Outcome checkReplay(PlayRunner& runner, const ReplayClaim& claim);

class Verifier {
public:
    struct Options {
        VerifyMode mode = VerifyMode::Required;   // Required or Advisory
        int threads = 1;
        std::size_t queueLimit = 64;              // replays waiting for a thread
        std::size_t perUidLimit = 4;              // of them, from one uid
        // A submission turned away for want of room is answered this much later, so that a flood
        // cannot come straight back; past maxTurnedAway held at once, at once again.
        std::chrono::milliseconds turnAwayAfter{1000};
        std::size_t maxTurnedAway = 100'000;
    };
    struct Verdict {
        enum class Kind {
            Verified,     // store it
            Unverified,   // store it (advisory): reason says why it was not verified
            Refused,      // refuse it with 422 and reason
            Busy,         // the queue is full: 503, try later
        } kind;
        std::string reason;
    };
    struct Counts {
        std::uint64_t verified = 0, refused = 0, unverified = 0, busy = 0;
        std::size_t queued = 0;
    };

    // runner is borrowed and outlives the verifier.
    Verifier(PlayRunner& runner, Options options);
    ~Verifier();                                   // plays what is queued, then stops its threads
    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;

    // done runs exactly once: on a verification thread once the replay is played, at once on
    // the caller's thread when nothing needs playing (no replay, too large), or a second later
    // when the queue (or the uid's share of it) is full. A full queue still takes a replay from
    // an address holding fewer places than the address holding the most: that one's newest
    // replay is turned away instead, so every address keeps a fair share whatever the number of
    // accounts behind it. Waiting replays are played round robin by address, and within an
    // address by uid, never two of one uid or of one address at once.
    void check(ReplayClaim claim, ClaimSender sender, std::function<void(Verdict)> done);
    // Answers Busy to every replay not yet started and to every later one (the service is
    // stopping); the plays under way finish.
    void shedQueued();

    VerifyMode mode() const { return options.mode; }
    // Whether a replay from a uid and an address with none waiting would be taken now (for the
    // readiness answer).
    bool hasRoom() const;
    Counts counts() const;
    std::size_t threadCount() const { return threads.size(); }
    std::size_t queueLimit() const { return options.queueLimit; }
    // How long played replays waited for a thread, and how long they took to play.
    const Histogram& waits() const { return waited; }
    const Histogram& plays() const { return played; }

private:
    struct Job {
        ReplayClaim claim;
        ClaimSender sender;
        std::function<void(Verdict)> done;
        std::chrono::steady_clock::time_point queued = std::chrono::steady_clock::now();
    };
    // The replays waiting from one client address, by uid, and whose turn is next among them.
    struct Sender {
        std::map<std::string, std::deque<Job>> byUid;
        std::deque<std::string> turns;             // uids with replays waiting, next first
        std::size_t count = 0;
    };
    Verdict failed(std::string reason);            // counts it as refused or unverified
    void turnAway(Job job);
    // Room for one more from address, making it by taking the newest replay of the address that
    // holds the most (into evicted) when the queue is full and that is fair.
    bool makeRoom(const std::string& address, std::optional<Job>& evicted) QUILLABY_REQUIRES(mutex);
    bool takeNext(Job& job) QUILLABY_REQUIRES(mutex);
    void work();

    PlayRunner& runner;
    Options options;
    mutable platform::Mutex mutex;
    std::condition_variable wake;
    std::map<std::string, Sender> waiting QUILLABY_GUARDED_BY(mutex);   // by address
    std::deque<std::string> turns QUILLABY_GUARDED_BY(mutex);           // addresses with replays waiting, next first
    std::map<std::string, std::size_t> waitingByUid QUILLABY_GUARDED_BY(mutex);
    std::set<std::string> playingUids QUILLABY_GUARDED_BY(mutex), playingAddresses QUILLABY_GUARDED_BY(mutex);
    std::size_t waitingCount QUILLABY_GUARDED_BY(mutex) = 0;
    bool closed QUILLABY_GUARDED_BY(mutex) = false, shedding QUILLABY_GUARDED_BY(mutex) = false;
    std::atomic<std::uint64_t> verified{0}, refused{0}, unverified{0}, busy{0};
    Histogram waited{waitBuckets}, played{playBuckets};

    TurnAway<Job> turnedAway;
    std::vector<std::thread> threads;              // last: started once everything above exists
};

} // namespace server
