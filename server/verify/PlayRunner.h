// PlayRunner: plays a replay headless through the game's own play code, for the Verifier. The
// service holds one for its life; run() is called from every verification thread at once.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

namespace play {
class Replay;
}

namespace server {

class PlayRunner {
public:
    struct Outcome {
        enum class Result { Won, Lost, Running } result = Result::Running;
        std::int64_t hundredths = 0;   // the score when won: seconds × 100, or touches × 100
        std::int64_t updates = 0;      // the update that settled the outcome, else the last one run
    };

    virtual ~PlayRunner() = default;
    // The play version of the code run() plays with (what replays must name to be played).
    virtual std::string_view playVersion() const = 0;
    // Plays replay from its first update, feeding its events at their updates, until the play's
    // outcome is settled or maxUpdates updates have run.
    virtual Outcome run(const play::Replay& replay, std::int64_t maxUpdates) = 0;
};

// The runner that plays with the game's own play code, headless and without SDL.
std::unique_ptr<PlayRunner> makeGamePlayRunner();

} // namespace server
