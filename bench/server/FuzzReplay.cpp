// libFuzzer target: any text as a submitted replay, through the replay reader and the checks the
// service makes before and after playing it, with a runner that only checks what it is given.
// Checks what the reader promises about what it accepts, and that nothing beyond the bounds is
// ever played.
#include "play/Replay.h"
#include "server/verify/PlayRunner.h"
#include "server/verify/Verifier.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class CheckingRunner final : public server::PlayRunner {
public:
    int level = 1, nutType = 1;
    std::string_view playVersion() const override { return "0123456789abcdef"; }
    Outcome run(const play::Replay& replay, std::int64_t maxUpdates) override {
        if (replay.playVersion != playVersion() || replay.level != level || replay.nutType != nutType ||
            !replay.end || maxUpdates != *replay.end || maxUpdates > server::longestPlayUpdates(nutType))
            std::abort();   // something was played that should have been refused first
        return {Outcome::Result::Won, 100, maxUpdates};
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto replay = play::Replay::parse(text, error);
    if (!replay) {
        if (error.empty() || error.find('\n') != std::string::npos) std::abort();   // one line, always
    } else {
        if (replay->level < 1 || replay->level > 3 || replay->nutType < 1 || replay->nutType > 3) std::abort();
        std::int64_t last = 1;
        for (const auto& event : replay->events) {
            if (event.update < last || !std::isfinite(event.pointer.x) || !std::isfinite(event.pointer.y)) std::abort();
            last = event.update;
        }
        if (replay->end && *replay->end < last) std::abort();
        // What it writes, it reads back as the same replay.
        const std::string written = replay->toText();
        const auto again = play::Replay::parse(written, error);
        if (!again || again->toText() != written) std::abort();
    }

    CheckingRunner runner;
    if (replay) {
        runner.level = replay->level;
        runner.nutType = replay->nutType;
    }
    const std::string reason = server::checkReplay(runner, {runner.level, runner.nutType, 100, text}).reason();
    if (reason.find('\n') != std::string::npos) std::abort();
    return 0;
}
