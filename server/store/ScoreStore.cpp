#include "server/store/ScoreStore.h"

#include <future>

namespace server {

void checkSchemaVersion(std::string_view engine, std::int64_t found, int newest) {
    const std::string prefix = std::string(engine) + ": the database has schema version " + std::to_string(found);
    if (found > newest) throw StoreError(prefix + ", newer than this program's " + std::to_string(newest));
    if (found < 0)
        throw StoreError(prefix + ", which no version of this program writes (0 to " + std::to_string(newest) + ")");
}

void ScoreStore::submitThen(SubmittedScore score, std::function<void(std::string)> done) {
    std::string error;
    try {
        submit(score);
    } catch (const StoreError& failure) {
        error = failure.what();
    }
    done(std::move(error));
}

void ScoreStore::submitAndWait(const SubmittedScore& score) {
    std::promise<std::string> result;
    auto answered = result.get_future();
    submitThen(score, [&result](std::string error) { result.set_value(std::move(error)); });
    if (auto error = answered.get(); !error.empty()) throw StoreError(error);
}

void ScoreStore::bestThen(int nutType, int level, std::vector<std::string> uids,
                          std::function<void(std::vector<BestScore>, std::string)> done) {
    std::vector<BestScore> found;
    std::string error;
    try {
        found = best(nutType, level, uids);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    done(std::move(found), std::move(error));
}

std::optional<ScorePlace> ScoreStore::place(const std::string&, int, int) {
    throw StoreError("this store keeps no places");
}

std::vector<PairBest> ScoreStore::bests(const std::string&) { throw StoreError("this store keeps no index of players"); }

void ScoreStore::readyThen(std::function<void(std::string)> done) {
    bestThen(1, 1, {"0"}, [done = std::move(done)](std::vector<BestScore>, std::string error) { done(std::move(error)); });
}

void ScoreStore::playThen(std::string uid, int nutType, int level,
                          std::function<void(std::optional<StoredPlay>, std::string)> done) {
    bestThen(nutType, level, {std::move(uid)}, [done = std::move(done)](std::vector<BestScore> found, std::string error) {
        std::optional<StoredPlay> play;
        if (error.empty() && !found.empty()) play = StoredPlay{found.front().hundredths, {}};
        done(std::move(play), std::move(error));
    });
}

} // namespace server
