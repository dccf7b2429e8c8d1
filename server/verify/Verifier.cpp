/*
 * Checks claimed scores by playing their replays again on a pool of worker threads. check()
 * refuses at once what needs no playing and queues the rest by address and, within it, by uid;
 * work() takes jobs through takeNext(), runs checkReplay() and answers through the job's done.
 * When the queue is full, makeRoom() may evict a replay of the address that holds the most. The
 * queue, its turns and its counts change together under one mutex, while done is called outside
 * it.
 */
#include "server/verify/Verifier.h"

#include "platform/Contract.h"
#include "server/verify/PlayRunner.h"
#include "server/core/ServerLog.h"
#include "server/core/Validation.h"
#include "play/Replay.h"
#include "play/Score.h"

#include <exception>

namespace server {
namespace {

// Multiplies before dividing so that fractions of a second survive: if updatesPerSecond were 60,
// 90 updates would give 150 hundredths, not 100.
std::string seconds(std::int64_t updates) {
    return play::Score::fromHundredths(updates * 100 / updatesPerSecond).toText() + " s";
}

// Both kinds of score are held times 100, so 300 means three touches for nut type 2 and three
// seconds otherwise.
std::string scoreText(int nutType, std::int64_t hundredths) {
    return play::Score::fromHundredths(hundredths).toText() + (nutType == 2 ? " touches" : " s");
}

// What is refused before a replay is even read.
Outcome refuseUnread(const ReplayClaim& claim) {
    // Must come first, since the size test dereferences the replay. Both check() and checkReplay()
    // call this, so checkReplay() can also be used without the queue.
    if (!claim.replay) return Outcome::failed("missing field replay: a score needs the replay of its play");
    if (claim.replay->size() > maxReplayBytes) return Outcome::failed("the replay is larger than 40 KiB");
    return Outcome::ok();
}

} // namespace

// Matches exact lower-case words; anything else, such as "Required", gives nothing and leaves the
// caller to decide. nameOf() is the inverse, so a new mode needs a line in both.
std::optional<VerifyMode> parseVerifyMode(std::string_view text) {
    if (text == "required") return VerifyMode::Required;
    if (text == "advisory") return VerifyMode::Advisory;
    if (text == "off") return VerifyMode::Off;
    return std::nullopt;
}

std::string_view nameOf(VerifyMode mode) {
    switch (mode) {
    case VerifyMode::Required: return "required";
    case VerifyMode::Advisory: return "advisory";
    case VerifyMode::Off: return "off";
    }
    return "off";
}

// Runs the cheap tests first and plays the replay only when its version, level, nut type and
// length fit the claim. The first mismatch decides the reason given.
Outcome checkReplay(PlayRunner& runner, const ReplayClaim& claim) {
    if (Outcome unread = refuseUnread(claim); !unread) return unread;
    std::string error;
    const auto replay = play::Replay::parse(*claim.replay, error);
    if (!replay) return Outcome::failed("the replay is not readable: " + error);
    if (replay->playVersion.empty()) return Outcome::failed("the replay names no play version");
    if (replay->playVersion != runner.playVersion())
        return Outcome::failed("the replay is of play version " + replay->playVersion + ", this service plays " +
                       std::string(runner.playVersion()));
    if (replay->level != claim.level)
        return Outcome::failed("the replay is of level " + std::to_string(replay->level) + ", not level " +
                               std::to_string(claim.level));
    if (replay->nutType != claim.nutType)
        return Outcome::failed("the replay is of nut type " + std::to_string(replay->nutType) + ", not nut type " +
                       std::to_string(claim.nutType));
    if (!replay->end) return Outcome::failed("the replay has no end line");
    // This limit does not depend on the claimed score, so no claim, however large, can make a
    // worker play for longer.
    const std::int64_t longest = longestPlayUpdates(claim.nutType);
    if (*replay->end > longest)
        return Outcome::failed("the replay lasts " + std::to_string(*replay->end) +
                               " updates, longer than the longest play (" +
                       std::to_string(longest) + " updates, " + seconds(longest) + ")");

    if (const std::int64_t claimed = claimedPlayUpdates(claim.nutType, claim.hundredths); *replay->end > claimed)
        return Outcome::failed("the replay lasts " + std::to_string(*replay->end) + " updates, longer than a play of " +
                       scoreText(claim.nutType, claim.hundredths) + " can (" + std::to_string(claimed) + " updates)");

    // The replay's own end is the update limit, so Running below means that the outcome was not
    // settled by then.
    const auto played = runner.run(*replay, *replay->end);
    using Result = PlayRunner::Outcome::Result;
    if (played.result == Result::Running) return Outcome::failed("the play is still running when the replay ends");
    if (played.result == Result::Lost) return Outcome::failed("the replay loses the level");
    // Catches a play that is won early: with an end at 500 and a win at 480, the replay is refused
    // although its score may match.
    if (played.updates != *replay->end)
        return Outcome::failed("the play ends at update " + std::to_string(played.updates) + ", the replay at " +
                       std::to_string(*replay->end));
    if (played.hundredths != claim.hundredths)
        return Outcome::failed("the replay finishes with " + scoreText(claim.nutType, played.hundredths) + ", not " +
                       scoreText(claim.nutType, claim.hundredths));
    return Outcome::ok();
}

Verifier::Verifier(PlayRunner& playRunner, Options given)
    : runner(playRunner), options(given),
      turnedAway(given.turnAwayAfter, given.maxTurnedAway,
                 [](Job& job) { job.done({Verdict::Kind::Busy, "the service is busy verifying plays; try again later"}); },
                 "verify-turnaway") {
    // At least one thread is started even for a count of zero or less, since queued jobs would
    // otherwise never be answered.
    const int count = options.threads < 1 ? 1 : options.threads;
    threads.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) threads.emplace_back([this] { work(); });
}

Verifier::~Verifier() {
    {
        // Changed under the lock, so a worker cannot test closed, miss the wake-up and then sleep
        // for good. Workers leave only once the queue is empty, so what still waits is played
        // before the joins return.
        platform::MutexLock lock(mutex);
        closed = true;
    }
    wake.notify_all();
    for (auto& thread : threads) thread.join();
}

void Verifier::check(ReplayClaim claim, ClaimSender sender, std::function<void(Verdict)> done) {
    // What needs no playing is answered here, without taking a place in the queue.
    if (Outcome unread = refuseUnread(claim); !unread) {
        done(failed(unread.reason()));
        return;
    }
    Job job{std::move(claim), std::move(sender), std::move(done)};
    // Carries an evicted job out of the locked block, so that it is turned away without holding
    // the mutex.
    std::optional<Job> evicted;
    bool room = false;
    {
        platform::MutexLock lock(mutex);
        const auto mine = waitingByUid.find(job.sender.uid);
        // makeRoom() stands last because it can evict: a job refused for its uid's limit must not
        // cost another sender a place. The uid's limit counts its replays across all addresses.
        room = !closed && !shedding && (mine == waitingByUid.end() || mine->second < options.perUidLimit) &&
               makeRoom(job.sender.address, evicted);
        if (room) {
            auto& from = waiting[job.sender.address];
            // An address enters the turns only with its first waiting replay, and a uid likewise
            // below, so each appears there once.
            if (from.count == 0) turns.push_back(job.sender.address);
            auto& jobs = from.byUid[job.sender.uid];
            if (jobs.empty()) from.turns.push_back(job.sender.uid);
            jobs.push_back(std::move(job));
            ++from.count;
            // Reads the uid from the queued job, because job itself has just been moved from.
            ++waitingByUid[jobs.back().sender.uid];
            ++waitingCount;
        }
    }
    if (evicted) turnAway(std::move(*evicted));
    if (room) {
        wake.notify_one();
        return;
    }
    if (options.mode == VerifyMode::Advisory) {
        // An advisory check never turns a player away: the score goes in as unverified.
        job.done(failed("not played: the verification queue is full"));
        return;
    }
    turnAway(std::move(job));
}

// Needs the mutex held. With the queue full, an address holding 3 loses its newest replay to a
// newcomer holding 1, leaving 2 each once the new one is queued; had it held only 2, the newcomer
// would be refused.
bool Verifier::makeRoom(const std::string& address, std::optional<Job>& evicted) {
    if (waitingCount < options.queueLimit) return true;
    const auto mine = waiting.find(address);
    const std::size_t held = mine == waiting.end() ? 0 : mine->second.count;
    auto most = waiting.end();
    for (auto it = waiting.begin(); it != waiting.end(); ++it)
        if (most == waiting.end() || it->second.count > most->second.count) most = it;
    // Taking one from an address only one ahead would just swap their places.
    if (most == waiting.end() || most->second.count < held + 2) return false;
    Sender& from = most->second;
    // The back of each uid's queue is the last one added, so comparing only the backs finds the
    // address's newest replay.
    auto newest = from.byUid.end();
    for (auto it = from.byUid.begin(); it != from.byUid.end(); ++it)
        if (newest == from.byUid.end() || it->second.back().queued > newest->second.back().queued) newest = it;
    evicted = std::move(newest->second.back());
    newest->second.pop_back();
    // The uid's count and turn are removed before its byUid entry, because newest->first is the
    // key they are looked up by.
    if (--waitingByUid[newest->first] == 0) waitingByUid.erase(newest->first);
    if (newest->second.empty()) {
        from.turns.erase(std::find(from.turns.begin(), from.turns.end(), newest->first));
        from.byUid.erase(newest);
    }
    --from.count;
    --waitingCount;
    QUILLABY_EXPECT(from.count > 0, "an address keeps at least one place, so it stays in the turns");
    return true;
}

// Empties the queue and answers each waiting job Busy on the calling thread, without the usual
// delay. Replays already being played are left to finish.
void Verifier::shedQueued() {
    std::vector<Job> shed;
    {
        platform::MutexLock lock(mutex);
        // Set in the same locked block that empties the queue, so no check() can add a job after
        // the sweep.
        shedding = true;
        for (auto& [address, from] : waiting)
            for (auto& [uid, jobs] : from.byUid)
                for (auto& job : jobs) shed.push_back(std::move(job));
        waiting.clear();
        turns.clear();
        waitingByUid.clear();
        waitingCount = 0;
    }
    for (Job& job : shed) {
        ++busy;
        job.done({Verdict::Kind::Busy, "the service is restarting; try again"});
    }
    turnedAway.stop();
}

// Counts as well as builds the verdict, so it must be called once per failed claim. The mode alone
// decides whether the same reason refuses the score or marks it unverified.
Verifier::Verdict Verifier::failed(std::string reason) {
    if (options.mode == VerifyMode::Advisory) {
        ++unverified;
        return {Verdict::Kind::Unverified, std::move(reason)};
    }
    ++refused;
    return {Verdict::Kind::Refused, std::move(reason)};
}

// Counted now, although the answer comes later from the callback given to turnedAway.
void Verifier::turnAway(Job job) {
    ++busy;
    turnedAway.hold(std::move(job));
}

// Needs the mutex held. False means either that nothing waits or that every waiting replay is held
// back by a play under way. With a1 and a2 from address A and b1 from B, the first call takes a1
// and moves A behind B, so b1 comes before a2.
bool Verifier::takeNext(Job& job) {
    // The first address in turn that plays nothing now (an unknown one never waits for itself),
    // and in it the first uid in turn that plays nothing now.
    for (auto turn = turns.begin(); turn != turns.end(); ++turn) {
        if (!turn->empty() && playingAddresses.contains(*turn)) continue;
        auto found = waiting.find(*turn);
        QUILLABY_EXPECT(found != waiting.end(), "an address is in the turns only while replays of it wait");
        Sender& from = found->second;
        for (auto uidTurn = from.turns.begin(); uidTurn != from.turns.end(); ++uidTurn) {
            if (playingUids.contains(*uidTurn)) continue;
            auto jobs = from.byUid.find(*uidTurn);
            QUILLABY_EXPECT(jobs != from.byUid.end() && !jobs->second.empty(),
                            "a uid is in its address's turns only while replays of it wait");
            job = std::move(jobs->second.front());
            jobs->second.pop_front();
            --waitingCount;
            --from.count;
            if (--waitingByUid[*uidTurn] == 0) waitingByUid.erase(*uidTurn);
            // Copied because erasing the turn invalidates the iterator; the address is copied
            // below for the same reason.
            const std::string uid = *uidTurn;
            from.turns.erase(uidTurn);
            if (jobs->second.empty()) from.byUid.erase(jobs);
            else from.turns.push_back(uid);   // its next replay waits for every other uid's turn
            const std::string address = *turn;
            turns.erase(turn);
            if (from.count == 0) waiting.erase(found);
            else turns.push_back(address);    // and for every other address's
            return true;
        }
    }
    return false;
}

void Verifier::work() {
    for (;;) {
        Job job;
        {
            platform::MutexLock lock(mutex);
            while (!takeNext(job)) {
                // Once closed, a worker may still find only held-back replays; it then waits for
                // the play that blocks them instead of leaving.
                if (closed && waitingCount == 0) return;   // until closed, and nothing is left to play
                wake.wait(lock.unique());
            }
            // Marked under the same lock that took the job, so no other worker can start a second
            // replay of this uid or address in between.
            playingUids.insert(job.sender.uid);
            if (!job.sender.address.empty()) playingAddresses.insert(job.sender.address);
        }
        const auto started = std::chrono::steady_clock::now();
        waited.observe(started - job.queued);
        Outcome checked = Outcome::ok();
        // An exception that left the thread's function would end the process; caught here, it
        // fails this one claim and the worker goes on.
        try {
            checked = checkReplay(runner, job.claim);
        } catch (const std::exception& error) {
            logProblem(std::string("playing a replay: ") + error.what());
            checked = Outcome::failed("the replay could not be played");
        }
        played.observe(std::chrono::steady_clock::now() - started);
        if (checked) {
            ++verified;
            // The uid and address stay marked as playing while done runs, so a slow done delays
            // their next replay as well as this worker.
            job.done({Verdict::Kind::Verified, {}});
        } else {
            job.done(failed(checked.reason()));
        }
        platform::MutexLock lock(mutex);
        playingUids.erase(job.sender.uid);
        playingAddresses.erase(job.sender.address);
        // Wakes all, because one finished play can release several replays, and at shutdown every
        // worker must see that the queue is empty.
        wake.notify_all();   // a uid or an address that waited for this play may go on
    }
}

// Answers for a sender with nothing waiting, for whom makeRoom() needs an address holding two.
// With a limit of 4 and four addresses holding one each, there is no room. The limit per uid is
// not considered.
bool Verifier::hasRoom() const {
    platform::MutexLock lock(mutex);
    if (closed || shedding) return false;
    if (waitingCount < options.queueLimit) return true;
    // A new address would take the place of the newest replay of one that holds two or more.
    return std::any_of(waiting.begin(), waiting.end(), [](const auto& entry) { return entry.second.count >= 2; });
}

// The waiting count leaves out replays being played, which show up in no count until their
// verdict.
Verifier::Counts Verifier::counts() const {
    platform::MutexLock lock(mutex);
    return {verified.load(), refused.load(), unverified.load(), busy.load(), waitingCount};
}

} // namespace server
