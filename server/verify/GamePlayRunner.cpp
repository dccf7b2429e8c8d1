// The runner that plays replays with the game's own play code, headless and without SDL: each
// play is a Game of its own (play::replayPlay), so plays run side by side on any number of threads.
#include "server/verify/PlayRunner.h"

#include "play/PlayVersion.h"
#include "play/Replay.h"
#include "play/ReplayRun.h"

namespace server {
namespace {

class GamePlayRunner final : public PlayRunner {
public:
    std::string_view playVersion() const override { return play::playVersion(); }

    Outcome run(const play::Replay& replay, std::int64_t maxUpdates) override {
        const play::PlayOutcome outcome = play::replayPlay(replay, maxUpdates);
        if (outcome.result == "won" && outcome.score)
            return {Outcome::Result::Won, outcome.score->hundredths(), outcome.frames};
        if (outcome.result == "lost") return {Outcome::Result::Lost, 0, outcome.frames};
        return {Outcome::Result::Running, 0, outcome.frames};
    }
};

} // namespace

std::unique_ptr<PlayRunner> makeGamePlayRunner() { return std::make_unique<GamePlayRunner>(); }

} // namespace server
