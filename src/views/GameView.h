// GameView: the screen on which one level is played. It shows a loading look for 2000 ms, then
// makes the game, hosts it, and offers pause, resume, restart and leave. When the play reports a
// win or a loss it tears the game down and shows the results panel: the old and new score, the
// record and unlock notices, retry, continue, share and the campaign.
// States: `loading`, `game`, `paused`, `complete`, `gameover`.
#pragma once
#include "platform/Timers.h"
#include "play/Ghost.h"
#include "ui/DrawableElement.h"
#include "views/BaseView.h"
#include "views/HostedGame.h"

#include <memory>
#include <optional>

namespace views {

class GameView : public BaseView, public play::GameHost {
public:
    static constexpr int loadingMs = 2000;

    // What the level select screen pushes the screen with.
    struct Data {
        std::string level;     // "level1", "level2" or "level3"; anything else plays level 1
        int nut = 1;           // 1 to 3
        int stageWidth = 0;    // stage pixels when play was pressed
        int stageHeight = 0;
    };
    // ghost: the recorded play to race in every play of the screen, if any.
    static ui::ScreenFactory factory(ScreenHost& main, Data data, std::shared_ptr<const play::Replay> ghost = nullptr);
    // The feed post's description for a score on a level with a nut type.
    static std::string shareDescription(play::Score score, int level, int nutType);
    // The results' line on the race: the player's score (none when the nut was lost) against how
    // the ghost's play ended (none while it runs).
    static std::string raceLine(std::optional<play::Score> score, std::optional<play::Ghost::Finish> ghost, int nutType);

    GameView(ScreenHost& main, Data data, std::shared_ptr<const play::Replay> ghost = nullptr);
    ~GameView() override;

    void activate() override;
    void update() override;
    void onBackKey() override;
    void onFocus(bool gained) override;
    bool animating() const override;
    // The play belongs to the stage it began on: a new screen size waits for the level select.
    bool keepsStage() const override { return true; }

    // GameHost: the play's reports.
    void levelComplete(play::Score score) override;
    void gameOver() override;

    bool hasGame() const { return g != nullptr; }
    HostedGame* game() { return g.get(); }
    int levelNumber() const { return l; }
    int nutType() const { return n; }

private:
    void startGame();
    void makeGame();
    void pause();
    void resume(bool withMusic = true);
    void restart();
    void backToLevelSelect();
    void openCampaign();
    void destroyFinishedGame();
    void takeGameOut();
    void showRecordLines(std::optional<play::Score> record);
    void submitScore();
    void showSendStatus();
    void share();
    void shareAnswered(bool posted);
    void buildResults(ui::Group& panel);
    void showRaceLine();

    Data pushed;
    std::shared_ptr<const play::Replay> ghost;
    int l = 1;
    int n = 1;
    platform::ScopedTimer t;
    std::unique_ptr<HostedGame> g;
    ui::DrawableElement* douic = nullptr;    // in gameContainer while the game is shown
    std::unique_ptr<HostedGame> finishedGame;     // torn down inside its own update; freed on the next
    std::unique_ptr<ui::Component> finishedWrapper;
    std::optional<play::Score> sc;
    bool submitted = false;
    std::string submittedUid;                      // whose score this screen sent; empty: none
    bool shareEnabled = true;

    ui::Group* gameContainer = nullptr;
    ui::Label* labelPrevious = nullptr;
    ui::Label* labelPreviousValue = nullptr;
    ui::Label* labelNew = nullptr;
    ui::Label* labelNewValue = nullptr;
    ui::Group* notices[5] = {};      // newHighScore, noHighScore, touchyNutUnlocked, bombNutUnlocked, newLevelUnlocked
    ui::Label* newLevelUnlockedTitle = nullptr;
    ui::Group* scoreStatus = nullptr;
    ui::Label* labelScoreStatus = nullptr;
    ui::Label* labelSendStatus = nullptr;          // "will be sent when online" while the score is kept
    ui::Label* labelRace = nullptr;
    ui::Group* loseTouchy = nullptr;
    ui::Group* loseBomb = nullptr;
    menu::ImageButton* buttonShareScore = nullptr;
};

} // namespace views
