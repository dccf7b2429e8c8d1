/*
 * Replays recorded pointer input into a fresh Game on a manual clock and gathers the result.
 * replayPlay builds the game from the replay's header, hooks the events to the engine and turns
 * the loop; the game's host callbacks write the result into the same PlayOutcome that the loop
 * tests. So the loop ends when a callback fires inside an update or when the update limit is
 * reached.
 */
#include "play/ReplayRun.h"

#include "platform/Clock.h"
#include "platform/Contract.h"
#include "play/BlindGraphics.h"
#include "play/Game.h"
#include "play/GameHost.h"
#include "play/PlayState.h"
#include "play/SilentSounds.h"
#include "scene/Engine.h"

#include <locale>
#include <sstream>

namespace play {
namespace {

// Ends the run at the play's outcome, with the stats as they stood then.
class OutcomeHost final : public GameHost {
public:
    explicit OutcomeHost(PlayOutcome& outcome) : outcome(outcome) {}
    void levelComplete(Score score) override {
        outcome.takeStats(*game);
        outcome.score = score;
        outcome.result = "won";
        game->engine().stop();
    }
    void gameOver() override {
        outcome.takeStats(*game);
        outcome.result = "lost";
        game->engine().stop();
    }
    Game* game = nullptr;

private:
    PlayOutcome& outcome;
};

} // namespace

// Without a play, time and touches keep their earlier values, as touches does without a nut;
// frames is set regardless.
void PlayOutcome::takeStats(Game& game) {
    if (PlayState* play = game.play()) {
        time = play->getTimeScore();
        if (Nut* nut = play->getNut()) touches = nut->touches;
    }
    frames = game.updateNumber();
}

std::string PlayOutcome::line() const {
    std::ostringstream out;
    // The classic locale keeps numbers ungrouped, so 1234 frames print as 1234 whatever the global
    // locale.
    out.imbue(std::locale::classic());
    out << "{\"result\":\"" << result << "\",\"level\":" << level << ",\"nut\":" << nutType
        << ",\"score\":" << (score ? score->toText() : "null") << ",\"time\":" << time.toText()
        << ",\"touches\":" << touches << ",\"frames\":" << frames << "}";
    return out.str();
}

int replayLevel(const Replay& replay) { return replay.level >= 1 && replay.level <= 3 ? replay.level : 1; }

NutType replayNutType(const Replay& replay) { return nutTypeFromNumber(replay.nutType).value_or(NutType::Normal); }

GameSetup replaySetup(const Replay& replay, platform::Clock& clock, platform::Graphics& graphics, Sounds& sounds,
                      GameHost* host) {
    return GameSetup{.clock = clock,
                     .graphics = graphics,
                     .sounds = sounds,
                     .host = host,
                     .dpi = replay.dpi,
                     .stageWidth = replay.stageWidth,
                     .stageHeight = replay.stageHeight,
                     .level = replayLevel(replay),
                     .nutType = replayNutType(replay),
                     .seed = replay.seed};
}

void feedReplay(scene::Engine& engine, const Replay& replay) {
    QUILLABY_EXPECT(engine.updateNumber() == 0, "a replay is fed to a play from its start");
    // `next` lives in the closure and carries on from one update to the next. With events stamped
    // 41, 41 and 44, update 41 delivers two in list order and leaves the third waiting.
    engine.beforeUpdate = [&engine, &replay, next = std::size_t{0}](std::int64_t update) mutable {
        while (next < replay.events.size() && replay.events[next].update <= update) engine.onPointer(replay.events[next++].pointer);
    };
}

PlayOutcome replayPlay(const Replay& replay, std::int64_t updateLimit, const std::function<void(Game&)>& afterUpdate) {
    PlayOutcome outcome;
    outcome.level = replay.level;
    outcome.nutType = replay.nutType;
    platform::ManualClock clock;
    BlindGraphics graphics(replay.stageWidth, replay.stageHeight);
    SilentSounds sounds;
    OutcomeHost host(outcome);
    Game game(replaySetup(replay, clock, graphics, sounds, &host));
    // The game needs the host's address to be made, so the link back is set afterwards, but before
    // the first update, since both callbacks dereference it.
    host.game = &game;
    feedReplay(game.engine(), replay);
    // One turn of the headless loop: the updates due, then the clock moves on by one update.
    while (outcome.result == "running") {
        game.update();
        if (afterUpdate) afterUpdate(game);
        // The result is tested again because this update may have settled the play: an outcome
        // reached exactly at the limit stands.
        if (outcome.result == "running" && game.updateNumber() >= updateLimit) {
            outcome.takeStats(game);
            break;
        }
        clock.advanceUpdates(1);
    }
    return outcome;
}

} // namespace play
