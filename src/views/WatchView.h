// WatchView: a recorded play shown again. The real play runs, driven by the replay's presses and
// by nothing else, with its timer, the nut's route so far drawn faintly behind it, pause and resume,
// restart, double speed, and the way back to the screen it was opened from. It ends where the
// recording ends: on the play's own outcome, or where a recording of an unfinished play stops.
// States: `ready` (sliding in), `watching`, `paused`, `ended`.
#pragma once
#include "play/GameHost.h"
#include "play/Replay.h"
#include "play/ReplayRun.h"
#include "ui/DrawableElement.h"
#include "views/BaseView.h"

#include <memory>
#include <string>

namespace play {
class Game;
}

namespace views {

class WatchedPlay;

class WatchView : public BaseView, public play::GameHost {
public:
    struct Data {
        play::Replay replay;
        std::string title;     // whose play: "Demonstration", "Your best", a friend's name
    };
    static ui::ScreenFactory factory(ScreenHost& main, Data data);
    // "Level 2 - Touchy Nut": the line under the title.
    static std::string playName(int level, int nutType);

    WatchView(ScreenHost& main, Data data);
    ~WatchView() override;

    void activate() override;
    void update() override;
    void onBackKey() override;
    void onFocus(bool gained) override;
    bool animating() const override;
    // The watched play is laid out for the stage it opened on.
    bool keepsStage() const override { return true; }

    // GameHost: the watched play's outcome.
    void levelComplete(play::Score score) override;
    void gameOver() override;

    // How the play ended (result "running" while it goes on, or for a recording that stopped first).
    const play::PlayOutcome& outcome() const { return ending; }
    bool doubleSpeed() const;
    play::Game& game();
    std::size_t routePoints() const;   // the route drawn behind the nut so far

private:
    void pause();
    void resume(bool withMusic = true);
    void restart();
    void setDoubleSpeed(bool on);
    void leave();
    void end();
    void showEnding();

    Data pushed;
    std::unique_ptr<WatchedPlay> watched;
    ui::DrawableElement* wrapper = nullptr;
    play::PlayOutcome ending;
    ui::Component* fastButton = nullptr;
    ui::Component* normalButton = nullptr;
    ui::Picture* wonHeading = nullptr;
    ui::Picture* lostHeading = nullptr;
    ui::Label* endLine = nullptr;
};

} // namespace views
