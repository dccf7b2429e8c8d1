// The real play behind the game screen: a Game, seen as a display object of the stage's size. It
// opens with a look over the level (LevelIntro) before the play's clock starts; a press ends it.
// Then it is drawn through a view that leads the nut (scene::LeadingView): the play's own camera
// trails a falling nut and moves as it rocks.
#include "platform/Services.h"
#include "play/Game.h"
#include "play/Ghost.h"
#include "play/PlayState.h"
#include "scene/Camera.h"
#include "views/GhostNut.h"
#include "views/HintGuide.h"
#include "views/HostedGame.h"
#include "views/LevelIntro.h"
#include "views/PlayGuide.h"
#include "views/ScreenHost.h"

#include <algorithm>
#include <optional>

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
                               .smoothMotion = main.services().smoothMotion}),
          clock(main.services().clock) {
        if (request.ghost) {
            // The race is run on the level as the ghost met it (its spinners' start).
            game.setSeed(request.ghost->seed);
            game.race(std::make_unique<play::Ghost>(*request.ghost));
        }
        // Last: the look creates the play, so whatever the play is made with (its seed) is set first.
        intro.emplace(game, clock.nowMicros());
    }

    float width() const override { return float(request.stageWidth); }
    float height() const override { return float(request.stageHeight); }
    // The game fills the stage from its top-left corner; the game screen keeps it there.
    void drawAt(platform::Graphics& graphics, platform::PointF) override {
        if (!intro->running() && leading) game.engine().showScroll(view.shown(game.engine().drawBlend()));
        game.draw(graphics);
        ghostNut.draw(graphics, game);
        if (intro->running()) {
            guide.drawCounterOnly(graphics, game);
        } else {
            guide.draw(graphics, game);
            hint.draw(graphics, game);
        }
    }
    void pointer(const platform::PointerEvent& event) override {
        // The press that ends the look is the player's, not the play's: it and its drag stay out.
        if (intro->running()) {
            if (event.phase == platform::PointerEvent::Phase::Down && !held) {
                intro->finish(held);
                swallowUntilUp = true;
            }
            return;
        }
        if (swallowUntilUp) {
            swallowUntilUp = event.phase != platform::PointerEvent::Phase::Up;
            return;
        }
        if (hint.pointer(event, game)) return;
        game.onPointer(event);
    }
    void update() override {
        intro->advance(clock.nowMicros(), held);
        if (intro->running()) return;
        game.update();
        followNut();
        if (!held) hint.frame(game);
    }
    void togglePause(bool paused) override {
        held = paused;
        // The look keeps the play paused itself; at its end it lets the play go unless held.
        if (!intro->running()) game.togglePause(paused);
    }
    void doReset() override {
        intro->finish(held);
        hint.reset();
        game.doReset();
        view.reset();
    }
    void finishDestroy() override { game.finishDestroy(); }
    void menuDestroy() override { game.menuDestroy(); }
    play::Game* realGame() override { return &game; }
    std::optional<play::Replay> recording() override { return game.replay(); }

private:
    void followNut() {
        scene::Engine& engine = game.engine();
        play::PlayState* state = game.play();
        const play::Nut* nut = state ? state->getNut() : nullptr;
        leading = nut != nullptr;
        if (!nut) return;
        const std::int64_t now = engine.updateNumber();
        if (now < viewUpdate) view.reset();   // a fresh play
        view.advance(engine.camera(), nut->centre(), int(std::max<std::int64_t>(0, now - viewUpdate)),
                     engine.pointer().pressed());
        viewUpdate = now;
    }

    GameRequest request;
    HostSounds sounds;
    play::Game game;
    GhostNut ghostNut;
    const platform::Clock& clock;
    std::optional<LevelIntro> intro;          // always set once made; holds the game paused while it runs
    PlayGuide guide;
    HintGuide hint;
    bool held = false;                        // paused by the host
    bool swallowUntilUp = false;
    scene::LeadingView view;
    std::int64_t viewUpdate = 0;              // the play's update the view was last advanced to
    bool leading = false;                     // the view has a nut to lead
};

} // namespace

GameMaker playGameMaker(ScreenHost& main) {
    return [&main](play::GameHost& host, const GameRequest& request) -> std::unique_ptr<HostedGame> {
        return std::make_unique<PlayGame>(main, host, request);
    };
}

} // namespace views
