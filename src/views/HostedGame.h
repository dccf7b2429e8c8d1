// HostedGame: the play as the game screen hosts it. GameView makes one through a GameMaker after
// its loading time, wraps it in a ui::DrawableElement, and is its GameHost. The real one is
// Game (PlayGame adapts it); tests may put a scripted play in its place.
#pragma once
#include "play/GameHost.h"
#include "play/Replay.h"
#include "ui/Drawable.h"

#include <functional>
#include <memory>
#include <optional>

namespace play {
class Game;
}

namespace views {

class ScreenHost;

class HostedGame : public ui::Drawable {
public:
    // Once per turn of the loop: runs the play's updates that are due by the clock. The play may
    // call its host from here; the host tears the game down inside that call, and the game does
    // nothing more in this update.
    virtual void update() = 0;
    virtual void togglePause(bool paused) = 0;
    virtual void doReset() = 0;        // the same level and nut type again from the start
    virtual void finishDestroy() = 0;  // after a win or a loss
    virtual void menuDestroy() = 0;    // leaving from the pause menu: also detaches the input listeners
    // The Game behind this play, for drivers that replay input into it; nullptr for stand-ins.
    virtual play::Game* realGame() { return nullptr; }
    // The current play as recorded so far; nullopt for a stand-in that records nothing.
    virtual std::optional<play::Replay> recording() { return std::nullopt; }
};

// What the game screen asks its GameMaker for: the stage, the level and the nut type (1 to 3),
// and the recorded play to race, if any.
struct GameRequest {
    int stageWidth = 0;    // stage pixels
    int stageHeight = 0;
    int level = 1;
    int nutType = 1;
    std::shared_ptr<const play::Replay> ghost;
};

using GameMaker = std::function<std::unique_ptr<HostedGame>(play::GameHost& host, const GameRequest& request)>;

// Makes the real play, a Game, for the application.
GameMaker playGameMaker(ScreenHost& main);

} // namespace views
