/*
 * Supplies the default behaviour of a store, mostly by turning blocking calls into answers through
 * a callback. The defaults run on the caller's thread and report a StoreError as a failed outcome;
 * readyThen and playThen go through bestThen, so a store that overrides it changes them too.
 */
#include "server/store/ScoreStore.h"

#include <future>

namespace server {

void checkSchemaVersion(std::string_view engine, std::int64_t found, int newest) {
    const std::string prefix = std::string(engine) + ": the database has schema version " + std::to_string(found);
    if (found > newest) throw StoreError(prefix + ", newer than this program's " + std::to_string(newest));
    if (found < 0)
        throw StoreError(prefix + ", which no version of this program writes (0 to " + std::to_string(newest) + ")");
}

void ScoreStore::submitThen(SubmittedScore score, std::function<void(Outcome)> done) {
    Outcome outcome = Outcome::ok();
    try {
        submit(score);
    } catch (const StoreError& failure) {
        outcome = Outcome::failed(failure.what());
    }
    // Called outside the try, so that an exception from done is not taken for a failed submission
    // and answered twice.
    done(std::move(outcome));
}

// Only for a store that overrides submitThen: the default one calls submit, and the two would
// recurse without end. The callback must come exactly once, as get() waits for it.
void ScoreStore::submitAndWait(const SubmittedScore& score) {
    std::promise<Outcome> result;
    auto answered = result.get_future();
    submitThen(score, [&result](Outcome outcome) { result.set_value(std::move(outcome)); });
    if (const Outcome outcome = answered.get(); !outcome) throw StoreError(outcome.reason());
}

void ScoreStore::bestThen(int nutType, int level, std::vector<std::string> uids,
                          std::function<void(std::vector<BestScore>, Outcome)> done) {
    std::vector<BestScore> found;
    Outcome outcome = Outcome::ok();
    try {
        found = best(nutType, level, uids);
    } catch (const std::exception& failure) {
        outcome = Outcome::failed(failure.what());
    }
    done(std::move(found), std::move(outcome));
}

std::optional<ScorePlace> ScoreStore::place(const std::string&, int, int) {
    // Throws rather than returning nothing, which would mean that uid has no score.
    throw StoreError("this store keeps no places");
}

std::vector<PairBest> ScoreStore::bests(const std::string&) { throw StoreError("this store keeps no index of players"); }

void ScoreStore::readyThen(std::function<void(Outcome)> done) {
    // Uid "0" need not exist: the scores are dropped and only the outcome counts.
    bestThen(1, 1, {"0"}, [done = std::move(done)](std::vector<BestScore>, Outcome outcome) { done(std::move(outcome)); });
}

void ScoreStore::playThen(std::string uid, int nutType, int level,
                          std::function<void(std::optional<StoredPlay>, Outcome)> done) {
    bestThen(nutType, level, {std::move(uid)}, [done = std::move(done)](std::vector<BestScore> found, Outcome outcome) {
        std::optional<StoredPlay> play;
        // No play with a good outcome means no such score; a failure also gives no play, but its
        // outcome carries the reason.
        if (outcome && !found.empty()) play = StoredPlay{found.front().hundredths, {}};
        done(std::move(play), std::move(outcome));
    });
}

} // namespace server
