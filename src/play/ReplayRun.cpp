#include "play/ReplayRun.h"

#include "platform/Clock.h"
#include "platform/Graphics.h"
#include "play/Game.h"
#include "play/GameHost.h"
#include "play/PlayState.h"
#include "play/SilentSounds.h"

#include <locale>
#include <sstream>

namespace play {
namespace {

// Graphics that draws nothing and has no pictures or fonts: the pieces' bodies and the play's
// rules never read a picture, so a play goes the same way without them.
class BlindGraphics final : public platform::Graphics {
public:
    BlindGraphics(int width, int height) : w(width), h(height) {}
    const std::string& assetDir() const override { return noFolder; }
    platform::ImagePtr loadImage(const std::string&) override { return nullptr; }
    platform::FontPtr loadFont(const std::string&, int) override { return nullptr; }
    platform::ImagePtr makeText(const platform::Font&, const std::string&, platform::Color) override { return nullptr; }
    platform::PointF measureText(const platform::Font& font, const std::string&) const override {
        return {0, float(font.lineHeight())};
    }
    platform::ImagePtr makeImage(int, int, const std::vector<std::uint32_t>&) override { return nullptr; }
    int width() const override { return w; }
    int height() const override { return h; }
    void clear(platform::Color) override {}
    using Graphics::drawImage;
    void drawImage(const platform::Image&, platform::RectF, platform::RectF, const platform::DrawOptions&) override {}
    void fillRect(platform::RectF, platform::Color) override {}
    void strokeRect(platform::RectF, platform::Color) override {}
    void drawLine(platform::PointF, platform::PointF, platform::Color) override {}
    void drawPolyline(const std::vector<platform::PointF>&, bool, platform::Color) override {}
    void fillTriangles(const std::vector<platform::PointF>&, platform::Color) override {}
    void setClip(std::optional<platform::RectF>) override {}
    void present() override {}
    bool saveScreenshot(const std::string&) override { return false; }

private:
    int w, h;
    std::string noFolder;
};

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

void PlayOutcome::takeStats(Game& game) {
    if (PlayState* play = game.play()) {
        time = play->getTimeScore();
        if (Nut* nut = play->getNut()) touches = nut->touches;
    }
    frames = game.updateNumber();
}

std::string PlayOutcome::line() const {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << "{\"result\":\"" << result << "\",\"level\":" << level << ",\"nut\":" << nutType
        << ",\"score\":" << (score ? score->toText() : "null") << ",\"time\":" << time.toText()
        << ",\"touches\":" << touches << ",\"frames\":" << frames << "}";
    return out.str();
}

PlayOutcome replayPlay(const Replay& replay, std::int64_t updateLimit, const std::function<void(Game&)>& afterUpdate) {
    PlayOutcome outcome;
    outcome.level = replay.level;
    outcome.nutType = replay.nutType;
    platform::ManualClock clock;
    BlindGraphics graphics(replay.stageWidth, replay.stageHeight);
    SilentSounds sounds;
    OutcomeHost host(outcome);
    Game game(GameSetup{.clock = clock,
                        .graphics = graphics,
                        .sounds = sounds,
                        .host = &host,
                        .dpi = replay.dpi,
                        .stageWidth = replay.stageWidth,
                        .stageHeight = replay.stageHeight,
                        .level = replay.level,
                        .nutType = nutTypeFromNumber(replay.nutType).value_or(NutType::Normal),
                        .seed = replay.seed});
    host.game = &game;
    std::size_t next = 0;
    game.engine().beforeUpdate = [&](std::int64_t update) {
        while (next < replay.events.size() && replay.events[next].update <= update)
            game.engine().onPointer(replay.events[next++].pointer);
    };
    // One turn of the headless loop: the updates due, then the clock moves on by one update.
    while (outcome.result == "running") {
        game.update();
        if (afterUpdate) afterUpdate(game);
        if (outcome.result == "running" && game.updateNumber() >= updateLimit) {
            outcome.takeStats(game);
            break;
        }
        clock.advanceUpdates(1);
    }
    return outcome;
}

} // namespace play
