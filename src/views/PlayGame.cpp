// The real play behind the game screen: a Game, seen as a display object of the stage's size.
#include "platform/Services.h"
#include "play/Game.h"
#include "play/Ghost.h"
#include "views/GhostNut.h"
#include "views/HostedGame.h"
#include "views/PlayGuide.h"
#include "views/ScreenHost.h"

namespace views {
namespace {

class PlayGame final : public HostedGame {
public:
    PlayGame(ScreenHost& main, play::GameHost& host, const GameRequest& request)
        : request(request), sounds(main),
          game(play::GameSetup{.clock = main.services().clock,
                               .graphics = main.services().graphics,
                               .sounds = sounds,
                               .host = &host,
                               .dpi = main.services().display.dpi,
                               .stageWidth = request.stageWidth,
                               .stageHeight = request.stageHeight,
                               .level = request.level,
                               .nutType = play::nutTypeFromNumber(request.nutType).value_or(play::NutType::Normal),
                               .seed = main.services().seed,
                               .smoothMotion = main.services().smoothMotion}) {
        if (request.ghost) {
            // The race is run on the level as the ghost met it (its spinners' start).
            game.setSeed(request.ghost->seed);
            game.race(std::make_unique<play::Ghost>(*request.ghost));
        }
    }

    float width() const override { return float(request.stageWidth); }
    float height() const override { return float(request.stageHeight); }
    // The game fills the stage from its top-left corner; the game screen keeps it there.
    void drawAt(platform::Graphics& graphics, platform::PointF) override {
        game.draw(graphics);
        ghostNut.draw(graphics, game);
        guide.draw(graphics, game);
    }
    void pointer(const platform::PointerEvent& event) override { game.onPointer(event); }
    void update() override { game.update(); }
    void togglePause(bool paused) override { game.togglePause(paused); }
    void doReset() override { game.doReset(); }
    void finishDestroy() override { game.finishDestroy(); }
    void menuDestroy() override { game.menuDestroy(); }
    play::Game* realGame() override { return &game; }
    std::optional<play::Replay> recording() override { return game.replay(); }

private:
    GameRequest request;
    HostSounds sounds;
    play::Game game;
    GhostNut ghostNut;
    PlayGuide guide;
};

} // namespace

GameMaker playGameMaker(ScreenHost& main) {
    return [&main](play::GameHost& host, const GameRequest& request) -> std::unique_ptr<HostedGame> {
        return std::make_unique<PlayGame>(main, host, request);
    };
}

} // namespace views
