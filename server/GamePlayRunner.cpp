// The runner that plays replays with the game's own play code, headless.
#include "server/PlayRunner.h"

#include "platform/Runtime.h"
#include "platform/Services.h"
#include "play/Game.h"
#include "play/PlayState.h"
#include "play/PlayVersion.h"
#include "play/Replay.h"
#include "play/SilentSounds.h"

#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace server {
namespace {

// The runner learns how a game ended from takeOutcome in run, so the host's calls have nothing to
// do.
class NoHost final : public play::GameHost {
public:
    void levelComplete(play::Score) override {}
    void gameOver() override {}
};

// TODO: run plays side by side once the play takes its level and nut type per Game rather than
// class-wide (the structure work under way); until then one play at a time, under playing.
class GamePlayRunner final : public PlayRunner {
public:
    // The folder is made first, as dataDir is declared before runtime, whose configuration needs
    // its path.
    explicit GamePlayRunner(const std::string& assetDir) : dataDir(makeDataDir()),
          runtime(platform::headlessConfig(assetDir, dataDir.string(), 160, {960, 640})) {}
    ~GamePlayRunner() override {
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dataDir, ignored);
    }

    std::string_view playVersion() const override { return play::playVersion(); }

    Outcome run(const play::Replay& replay, std::int64_t maxUpdates) override {
        // Held for the whole play, as the seed and dpi set below belong to the one runtime that
        // the runs share.
        std::lock_guard lock(playing);
        platform::Services& services = runtime.services();
        services.seed = replay.seed;
        services.display.dpi = replay.dpi;
        play::SilentSounds sounds;
        NoHost host;
        play::Game game(play::GameSetup{.clock = services.clock,
                                        .graphics = services.graphics,
                                        .sounds = sounds,
                                        .host = &host,
                                        .dpi = replay.dpi,
                                        .stageWidth = replay.stageWidth,
                                        .stageHeight = replay.stageHeight,
                                        .level = replay.level,
                                        .nutType = play::NutType(replay.nutType),
                                        .seed = replay.seed});
        std::size_t next = 0;
        // Feeds each recorded event to the engine before the update it belongs to. With events at
        // updates 3, 3 and 7, the call for 3 delivers two and leaves next at 2 until 7. Events
        // must be in rising order of update, since a later one at the front holds back those
        // behind it.
        game.engine().beforeUpdate = [&](std::int64_t update) {
            while (next < replay.events.size() && replay.events[next].update <= update)
                game.engine().onPointer(replay.events[next++].pointer);
        };
        game.engine().createState();
        // The limit bounds a replay that does not end: after maxUpdates without an outcome the
        // result is Running, with a score of 0.
        while (game.updateNumber() < maxUpdates) {
            game.engine().runUpdate();
            if (auto outcome = game.play()->takeOutcome()) {
                if (!outcome->won) return {Outcome::Result::Lost, 0, game.updateNumber()};
                return {Outcome::Result::Won, outcome->score.hundredths(), game.updateNumber()};
            }
        }
        return {Outcome::Result::Running, 0, game.updateNumber()};
    }

private:
    static std::filesystem::path makeDataDir() {
        // mkdtemp writes the chosen name over the six X's, so pattern is the real path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "quillaby-scores-play-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the play runner");
        return pattern;
    }

    std::filesystem::path dataDir;
    platform::Runtime runtime;
    std::mutex playing;
};

} // namespace

std::unique_ptr<PlayRunner> makeGamePlayRunner(const std::string& assetDir) {
    return std::make_unique<GamePlayRunner>(assetDir);
}

} // namespace server
