/*
 * Judges a claimed score by playing its replay and comparing the outcome with the claim. A claim
 * enters through check, waits in a per-uid queue, is picked by takeNext on a worker thread and
 * goes through checkReplay; its done callback then receives the verdict. One mutex guards the
 * queue, the turn order and the sets of uids and addresses in play, and it is released while a
 * replay is played. Claims that find no room go to turnedAway for a delayed Busy, or are let
 * through as unverified in advisory mode.
 */
#include "server/Verifier.h"

#include "server/PlayRunner.h"
#include "server/ServerLog.h"
#include "server/Validation.h"
#include "play/Replay.h"
#include "play/Score.h"

#include <exception>

namespace server {
namespace {

// Whole-number division drops what is below a hundredth: 1890 updates give 6300 hundredths, or 63
// s, while 1 update gives 3.
std::string seconds(std::int64_t updates) {
    return play::Score::fromHundredths(updates * 100 / updatesPerSecond).toText() + " s";
}

std::string scoreText(int nutType, std::int64_t hundredths) {
    return play::Score::fromHundredths(hundredths).toText() + (nutType == 2 ? " touches" : " s");
}

// What is refused before a replay is even read.
std::string refuseUnread(const ReplayClaim& claim) {
    if (!claim.replay) return "missing field replay: a score needs the replay of its play";
    // A replay of exactly maxReplayBytes still passes.
    if (claim.replay->size() > maxReplayBytes) return "the replay is larger than 40 KiB";
    return {};
}

} // namespace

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
    // Reached only by a value outside the enum.
    return "off";
}

// The cheap comparisons come first and the play last, so a mismatched claim costs no playing time.
// The first check that fails gives the reason.
std::string checkReplay(PlayRunner& runner, const ReplayClaim& claim) {
    if (auto reason = refuseUnread(claim); !reason.empty()) return reason;
    std::string error;
    const auto replay = play::Replay::parse(*claim.replay, error);
    if (!replay) return "the replay is not readable: " + error;
    if (replay->playVersion.empty()) return "the replay names no play version";
    if (replay->playVersion != runner.playVersion())
        return "the replay is of play version " + replay->playVersion + ", this service plays " +
               std::string(runner.playVersion());
    if (replay->level != claim.level)
        return "the replay is of level " + std::to_string(replay->level) + ", not level " + std::to_string(claim.level);
    if (replay->nutType != claim.nutType)
        return "the replay is of nut type " + std::to_string(replay->nutType) + ", not nut type " +
               std::to_string(claim.nutType);
    // Everything below dereferences end, so this test has to come before it.
    if (!replay->end) return "the replay has no end line";
    const std::int64_t longest = longestPlayUpdates(claim.nutType);
    if (*replay->end > longest)
        return "the replay lasts " + std::to_string(*replay->end) + " updates, longer than the longest play (" +
               std::to_string(longest) + " updates, " + seconds(longest) + ")";

    // For nut type 1 and a claim of 3120 hundredths, the timer part is (93600 + 99) / 100 + 1 =
    // 937 updates, and 90 more make 1027; a replay ending at update 1028 is refused here.
    if (const std::int64_t claimed = claimedPlayUpdates(claim.nutType, claim.hundredths); *replay->end > claimed)
        return "the replay lasts " + std::to_string(*replay->end) + " updates, longer than a play of " +
               scoreText(claim.nutType, claim.hundredths) + " can (" + std::to_string(claimed) + " updates)";

    const auto outcome = runner.run(*replay, *replay->end);
    using Result = PlayRunner::Outcome::Result;
    if (outcome.result == Result::Running) return "the play is still running when the replay ends";
    if (outcome.result == Result::Lost) return "the replay loses the level";
    // Winning is not enough: the play must finish on the very update the replay names as its end.
    if (outcome.updates != *replay->end)
        return "the play ends at update " + std::to_string(outcome.updates) + ", the replay at " +
               std::to_string(*replay->end);
    if (outcome.hundredths != claim.hundredths)
        return "the replay finishes with " + scoreText(claim.nutType, outcome.hundredths) + ", not " +
               scoreText(claim.nutType, claim.hundredths);
    return {};
}

Verifier::Verifier(PlayRunner& playRunner, Options given)
    : runner(playRunner), options(given),
      turnedAway(given.turnAwayAfter, given.maxTurnedAway,
                 [](Job& job) { job.done({Verdict::Kind::Busy, "the service is busy verifying plays; try again later"}); },
                 "verify-turn-away") {
    // At least one worker, since with none a queued claim would never be played.
    const int count = options.threads < 1 ? 1 : options.threads;
    threads.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) threads.emplace_back([this] { work(); });
}

Verifier::~Verifier() {
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so a worker between testing closed and going to sleep cannot miss
        // the wake-up that follows.
        closed = true;
    }
    wake.notify_all();
    for (auto& thread : threads) thread.join();
}

void Verifier::check(ReplayClaim claim, ClaimSender sender, std::function<void(Verdict)> done) {
    // What needs no playing is answered here, without taking a place in the queue.
    if (auto reason = refuseUnread(claim); !reason.empty()) {
        done(failed(std::move(reason)));
        return;
    }
    Job job{std::move(claim), std::move(sender), std::move(done)};
    {
        std::lock_guard lock(mutex);
        // Creates an empty entry for a new uid; it is erased below if the claim gets no room,
        // because takeNext relies on every uid in turns having a waiting job.
        auto& mine = waiting[job.sender.uid];
        const bool room = !closed && !shedding && waitingCount < options.queueLimit && mine.size() < options.perUidLimit;
        if (room) {
            // A uid enters turns only with its first waiting job, so it stands there once however
            // many it has.
            if (mine.empty()) turns.push_back(job.sender.uid);
            mine.push_back(std::move(job));
            ++waitingCount;
        } else if (mine.empty()) {
            waiting.erase(job.sender.uid);
        }
        if (room) {
            wake.notify_one();
            return;
        }
    }
    if (options.mode == VerifyMode::Advisory) {
        // An advisory check never turns a player away: the score goes in as unverified.
        job.done(failed("not played: the verification queue is full"));
        return;
    }
    // The job is still whole here, as it is moved into the queue only when there is room.
    turnAway(std::move(job));
}

void Verifier::shedQueued() {
    std::vector<Job> shed;
    {
        std::lock_guard lock(mutex);
        shedding = true;
        // Jobs are moved out under the lock but answered after it is released, so a callback may
        // call back into the verifier without deadlock.
        for (auto& [uid, jobs] : waiting)
            for (auto& job : jobs) shed.push_back(std::move(job));
        waiting.clear();
        turns.clear();
        waitingCount = 0;
    }
    for (Job& job : shed) {
        ++busy;
        job.done({Verdict::Kind::Busy, "the service is restarting; try again"});
    }
    turnedAway.stop();
}

Verifier::Verdict Verifier::failed(std::string reason) {
    if (options.mode == VerifyMode::Advisory) {
        ++unverified;
        return {Verdict::Kind::Unverified, std::move(reason)};
    }
    ++refused;
    return {Verdict::Kind::Refused, std::move(reason)};
}

void Verifier::turnAway(Job job) {
    ++busy;
    turnedAway.hold(std::move(job));
}

// Only the oldest job of each uid is looked at. With turns A, B, C and A playing, B is taken if
// its address is free; if B has more waiting, turns becomes A, C, B, and A keeps its place.
bool Verifier::takeNext(Job& job) {
    // The first uid in turn that plays nothing now, from an address that plays nothing now.
    for (auto turn = turns.begin(); turn != turns.end(); ++turn) {
        if (playingUids.contains(*turn)) continue;
        auto found = waiting.find(*turn);
        auto& jobs = found->second;
        const std::string& address = jobs.front().sender.address;
        // Unknown addresses do not block one another.
        if (!address.empty() && playingAddresses.contains(address)) continue;
        job = std::move(jobs.front());
        jobs.pop_front();
        --waitingCount;
        // Copied because the erase below destroys the string turn points to.
        const std::string uid = *turn;
        turns.erase(turn);
        if (jobs.empty()) waiting.erase(found);
        else turns.push_back(uid);   // its next replay waits for every other uid's turn
        return true;
    }
    return false;
}

void Verifier::work() {
    std::unique_lock lock(mutex);
    for (;;) {
        Job job;
        while (!takeNext(job)) {
            if (closed && waitingCount == 0) return;   // until closed, and nothing is left to play
            wake.wait(lock);
        }
        // Marked before the mutex is released, or another worker could start a second replay of
        // the same uid or address.
        playingUids.insert(job.sender.uid);
        if (!job.sender.address.empty()) playingAddresses.insert(job.sender.address);
        lock.unlock();
        const auto started = std::chrono::steady_clock::now();
        waited.observe(started - job.queued);
        std::string reason;
        try {
            reason = checkReplay(runner, job.claim);
        } catch (const std::exception& error) {
            logProblem(std::string("playing a replay: ") + error.what());
            reason = "the replay could not be played";
        }
        played.observe(std::chrono::steady_clock::now() - started);
        if (reason.empty()) {
            ++verified;
            job.done({Verdict::Kind::Verified, {}});
        } else {
            job.done(failed(std::move(reason)));
        }
        lock.lock();
        // The marks go only after done has returned, so the uid's next replay cannot start before
        // this one is answered.
        playingUids.erase(job.sender.uid);
        playingAddresses.erase(job.sender.address);
        wake.notify_all();   // a uid or an address that waited for this play may go on
    }
}

bool Verifier::hasRoom() const {
    std::lock_guard lock(mutex);
    // A snapshot: another thread may take the last place as soon as the lock is released.
    return !closed && !shedding && waitingCount < options.queueLimit;
}

Verifier::Counts Verifier::counts() const {
    std::lock_guard lock(mutex);
    // The mutex is for waitingCount; the atomics change without it, so the figures may be a moment
    // apart.
    return {verified.load(), refused.load(), unverified.load(), busy.load(), waitingCount};
}

} // namespace server
