/*
 * Takes one play from its loading panel to its results and back to the level select, with the
 * state name steering what shows and what each input does. Loading turns into game when a timer
 * fires, or into paused if the application has no focus; the play's own report then leads to
 * complete or gameover. The play is held in g and drawn through the wrapper element douic, and the
 * two are taken out together. Since a report can arrive from inside the play's own update, a
 * finished play is parked and freed on the next turn.
 */
#include "views/GameView.h"

#include "menu/ButtonSkins.h"
#include "platform/Contract.h"
#include "platform/Services.h"
#include "play/Game.h"
#include "ui/BusyIndicator.h"
#include "views/CampaignView.h"
#include "views/Records.h"

#include <algorithm>

namespace views {
namespace {

// Indexes notices. buildResults fills an entry for each value, and the loops over notices
// dereference every entry, so a new value needs its group there.
enum Notice { newHighScore, noHighScore, touchyNutUnlocked, bombNutUnlocked, newLevelUnlocked };

const char* nutName(int nutType) {
    switch (nutType) {
    case 2: return "Touchy";
    case 3: return "Bomb";
    default: return "Normal";
    }
}

// An unknown level name counts as level 1.
int levelFromState(const std::string& level) {
    if (level == "level2") return 2;
    if (level == "level3") return 3;
    return 1;
}

} // namespace

// The factory keeps its own copies of data and ghost, so it can make the screen more than once.
// main is held by reference and must outlive the factory.
ui::ScreenFactory GameView::factory(ScreenHost& main, Data data, std::shared_ptr<const play::Replay> ghost) {
    return [&main, data, ghost] { return std::make_unique<GameView>(main, data, ghost); };
}

std::string GameView::shareDescription(play::Score score, int level, int nutType) {
    const std::string nut = nutName(nutType);
    // The unit hangs on the text nutName returns, so renaming "Touchy" there would change the unit
    // here as well.
    const std::string unit = nut == "Touchy" ? "touches" : "seconds";
    return "I got a score of " + score.toText() + " " + unit + " on Level " + std::to_string(level) + " with the " + nut +
           " Nut on Quillaby. Can you beat it?";
}

// No score means the player didn't reach the goal. The cases are settled in order: player out,
// ghost out, a tie, then a margin either way.
std::string GameView::raceLine(std::optional<play::Score> score, std::optional<play::Ghost::Finish> ghost, int nutType) {
    const bool ghostWon = ghost && ghost->won;
    if (!score) return ghostWon ? "The ghost made it to the goal this time" : "Neither of you made it to the goal";
    if (!ghostWon) return "The ghost never made it: you win the race!";
    // Lower is better, so a positive margin is the player's win: a ghost at 1250 hundredths
    // against a player at 1180 gives 70. One touch is 100 hundredths, which is why a margin of 100
    // takes the singular.
    const std::int64_t margin = ghost->score.hundredths() - score->hundredths();
    if (margin == 0) return "Neck and neck with the ghost!";
    const play::Score by = play::Score::fromHundredths(margin < 0 ? -margin : margin);
    std::string amount;
    if (nutType == 2) {
        amount = by.toText() + (by.hundredths() == 100 ? " touch" : " touches");
    } else {
        amount = twoDecimals(by) + " seconds";
    }
    return margin > 0 ? "You beat the ghost by " + amount + "!" : "The ghost won by " + amount;
}

// Builds the parts for every state once; later state changes only show and hide them. The body
// reads pushed, because data has been moved from by then.
GameView::GameView(ScreenHost& main, Data data, std::shared_ptr<const play::Replay> ghost)
    : BaseView(main, "GameView", "loading"), pushed(std::move(data)), ghost(std::move(ghost)) {
    // The level select pushes only the nuts it offers; the level is a state name, read leniently.
    QUILLABY_EXPECT(play::nutTypeFromNumber(pushed.nut).has_value(),
                    "the game screen is pushed with nut type 1, 2 or 3");
    addBackground();

    auto& loadingPanel = root().add(std::make_unique<ui::Group>("loadingPanel"));
    // Stays shown in the game state too, where the game's container, added after it, is drawn over
    // it.
    loadingPanel.includeIn({"loading", "game"});
    loadingPanel.centred();
    addPicture(loadingPanel, "", "loadingPanel").at(0, 0);
    auto& loadingLine = loadingPanel.add(std::make_unique<ui::Group>("", ui::Group::Layout::Horizontal));
    loadingLine.setGap(10);
    loadingLine.setCrossAlign(ui::Group::Align::Center);
    loadingLine.centred(0, 10);
    loadingLine.add(std::make_unique<ui::BusyIndicator>(context(), "busyIndicator"));
    addLabel(loadingLine, "labelLoading",
             "Level " + std::to_string(levelFromState(pushed.level)) + " - " + nutName(pushed.nut) + " Nut", 20);

    gameContainer = &root().add(std::make_unique<ui::Group>("gameContainer"));
    gameContainer->includeIn({"game", "paused"});
    gameContainer->constraints() = {.left = 0, .right = 0, .top = 0, .bottom = 0};

    auto& pauseButton = addButton(root(), menu::skins::pauseButton);
    pauseButton.includeIn({"game"});
    pauseButton.constraints() = {.right = 8, .top = 8};
    pauseButton.onPress = [this] { pause(); };

    addPauseOverlay([this] { resume(); }, [this] { restart(); }, [this] { backToLevelSelect(); });

    auto& results = addDim(root(), "resultsPanel", platform::Color::rgb(0x1C2B1C, 90));
    results.includeIn({"complete", "gameover"});
    buildResults(addPanel(results));
}

// Builds the results for both endings in one panel. The pointers kept here refer to elements the
// panel owns. Texts that depend on the play are left empty until levelComplete or showRaceLine
// fills them.
void GameView::buildResults(ui::Group& panel) {
    auto& completeHeading = addPicture(panel, "levelCompleteHeading", "levelCompleteHeading");
    completeHeading.includeIn({"complete"});
    completeHeading.constraints() = {.top = 12, .horizontalCenter = 0};
    auto& overHeading = addPicture(panel, "gameOverHeading", "gameOverHeading");
    overHeading.includeIn({"gameover"});
    // Both headings take the same place, which works because no state shows both.
    overHeading.constraints() = completeHeading.constraints();

    auto& lines = panel.add(std::make_unique<ui::Group>("scoreLines"));
    lines.includeIn({"complete"});
    lines.at(70, 66);
    labelPrevious = &addLabel(lines, "labelPrevious", "", 18);
    labelPreviousValue = &addLabel(lines, "labelPreviousValue", "", 18);
    labelNew = &addLabel(lines, "labelNew", "", 18);
    labelNewValue = &addLabel(lines, "labelNewValue", "", 18);

    // The notices made here share one position, so at most one may be visible at a time;
    // levelComplete hides them all before showing one.
    auto notice = [&](const std::string& name, const char* heading, const char* icon) -> ui::Group& {
        auto& group = panel.add(std::make_unique<ui::Group>(name, ui::Group::Layout::Horizontal));
        group.setGap(12);
        group.setCrossAlign(ui::Group::Align::Center);
        group.constraints() = {.top = 122, .horizontalCenter = 0};
        addPicture(group, "", heading);
        if (icon) addPicture(group, "", icon);
        return group;
    };
    notices[newHighScore] = &notice("newHighScore", "newHighScore", "newHighScoreIcon");
    notices[noHighScore] = &notice("noHighScore", "levelPassedHeading", "levelPassedIcon");
    notices[touchyNutUnlocked] = &notice("touchyNutUnlocked", "newNutHeading", "touchyNutColour");
    notices[bombNutUnlocked] = &notice("bombNutUnlocked", "newNutHeading", "bombNutColour");
    // Built by hand, because its heading stands above a title whose level number is known only
    // when the level is completed.
    auto& levelNotice = panel.add(std::make_unique<ui::Group>("newLevelUnlocked", ui::Group::Layout::Horizontal));
    levelNotice.setGap(12);
    levelNotice.setCrossAlign(ui::Group::Align::Center);
    levelNotice.constraints() = {.top = 118, .horizontalCenter = 0};
    auto& levelText = levelNotice.add(std::make_unique<ui::Group>("", ui::Group::Layout::Vertical));
    levelText.setCrossAlign(ui::Group::Align::Center);
    addPicture(levelText, "", "newLevelHeading");
    newLevelUnlockedTitle = &addLabel(levelText, "newLevelUnlockedTitle", "", 20);
    addPicture(levelNotice, "", "newLevelIcon");
    notices[newLevelUnlocked] = &levelNotice;
    for (auto* each : notices) each->includeIn({"complete"});

    // Kept out of notices, since they belong to the gameover state; gameOver picks between them by
    // nut type.
    loseTouchy = &notice("loseTouchy", "crackHeading", "touchyNutCracked");
    loseBomb = &notice("loseBomb", "bombedOutHeading", "bombNutBlown");
    for (auto* each : {loseTouchy, loseBomb}) {
        each->includeIn({"gameover"});
        // Moves only the top, from 122 to 84; the centring set by the helper stays.
        each->constraints().top = 84;
    }

    scoreStatus = &panel.add(std::make_unique<ui::Group>("scoreStatus"));
    scoreStatus->includeIn({"complete"});
    scoreStatus->constraints() = {.top = 196, .horizontalCenter = 0};
    labelScoreStatus = &addLabel(*scoreStatus, "labelScoreStatus", "", 16);

    labelSendStatus = &addLabel(panel, "labelSendStatus", sendWhenOnlineText, 16);
    labelSendStatus->includeIn({"complete"});
    labelSendStatus->constraints() = {.top = 156, .horizontalCenter = 0};
    // Hidden until showSendStatus finds the score still waiting to be sent.
    labelSendStatus->setVisible(false);

    labelRace = &addLabel(panel, "labelRace", "", 16);
    labelRace->includeIn({"complete", "gameover"});
    labelRace->constraints() = {.top = 174, .horizontalCenter = 0};
    labelRace->setVisible(false);

    auto& buttons = panel.add(std::make_unique<ui::Group>("", ui::Group::Layout::Horizontal));
    buttons.setGap(6);
    buttons.setCrossAlign(ui::Group::Align::Center);
    buttons.constraints() = {.bottom = 16, .horizontalCenter = 0};
    buttonShareScore = &buttons.add(menu::ImageButton::make(context(), menu::skins::shareButton, "buttonShareScore"));
    buttonShareScore->onPress = [this] { share(); };
    addButton(buttons, menu::skins::retryButton).onPress = [this] { restart(); };
    addButton(buttons, menu::skins::summaryCampaignButton).onClick = [this] { openCampaign(); };
    addButton(buttons, menu::skins::continueButton).onPress = [this] { backToLevelSelect(); };
}

GameView::~GameView() {
    // The wrapper belongs to the base class's layout, which is destroyed after this class's own
    // members. Unwrapping here parts it from the play while both still exist.
    if (douic) douic->unwrap();
}

void GameView::activate() {
    const std::string& state = getState();
    // True asks for the play's music, false for the menu's.
    app.resumeMusic(state == "loading" || state == "game" || state == "paused");
    // Only a screen still loading starts the timer, so a later activation doesn't start a second
    // play.
    if (state != "loading") return;
    // Set here, before the timer can fire, because makeGame and the result methods read both.
    n = pushed.nut;
    l = levelFromState(pushed.level);
    auto& timers = services().timers;
    t = platform::ScopedTimer(timers, timers.after(loadingMs, [this] {
        t = {};
        startGame();
    }));
}

// A play runs by itself while it is shown unpaused; paused or finished, the screen is still.
bool GameView::animating() const { return (g && getState() == "game") || BaseView::animating(); }

void GameView::update() {
    // Frees what takeGameOut parked on an earlier turn. It happens before g->update(), when no
    // call into the old play is still running.
    finishedGame.reset();
    finishedWrapper.reset();
    if (g) g->update();   // may end in levelComplete or gameOver, which take the game out
    showSendStatus();
}

void GameView::showSendStatus() {
    // The outbox may send the kept score on any turn; the line follows it.
    const auto& waiting = app.online().scoreWaiting;
    // submittedUid is empty until a score has been handed over, so no line shows for a player
    // without an account. scoreWaiting may be unset and is tested before the call.
    const bool kept = getState() == "complete" && !submittedUid.empty() && waiting && waiting(submittedUid, n, l);
    if (labelSendStatus->isVisible() != kept) labelSendStatus->setVisible(kept);
}

void GameView::makeGame() {
    g = app.gameMaker()(*this, GameRequest{pushed.stageWidth, pushed.stageHeight, l, n, ghost});
    // The maker may return nothing. The screen then goes on without a play, which is why other
    // methods test g first.
    if (!g) return;
    auto wrapper = std::make_unique<ui::DrawableElement>(context(), "game");
    wrapper->wrap(*g);
    wrapper->at(0, 0);
    // The container owns the wrapper; douic only points at it and must be cleared when it is
    // removed.
    douic = &gameContainer->add(std::move(wrapper));
}

void GameView::startGame() {
    if (g) return;
    if (!app.focused()) {
        // The application lost the focus while loading: the game starts paused and silent, and
        // waits for the player as a game paused by the focus loss would.
        makeGame();
        // The play has to exist before it can be paused, so it is made first on this path.
        if (g) g->togglePause(true);
        setState("paused");
        return;
    }
    setState("game");
    app.playMusic(true);
    makeGame();
}

void GameView::pause() {
    buttonSound();
    // Anything but a running play stays as it is; only the sound is heard.
    if (getState() != "game") return;
    if (g) g->togglePause(true);
    setState("paused");
}

// backToLevelSelect passes false, because it has just stopped the music and is about to start the
// menu's. Without a play the state stays paused.
void GameView::resume(bool withMusic) {
    buttonSound();
    if (!g) return;
    setState("game");
    g->togglePause(false);
    if (withMusic) app.playMusic(true);   // after a focus loss, which stopped it; else it still plays
}

void GameView::restart() {
    buttonSound();
    app.stopMusic();
    // A paused play is let run again and then reset in place. After the results there is no play
    // left, so a new one is made.
    if (getState() == "paused" && g) {
        g->togglePause(false);
        g->doReset();
    } else if (!g) {
        makeGame();
    }
    setState("game");
    app.playMusic(true);
}

// Parks the play and its wrapper instead of destroying them, as the caller may have been called by
// the play itself. Afterwards g is null, which tells the other methods that no play is running.
void GameView::takeGameOut() {
    if (douic && gameContainer->contains(*douic)) {
        // Unwrapped before removal, so the parked wrapper no longer refers to the play.
        douic->unwrap();
        finishedWrapper = gameContainer->remove(*douic);
    }
    douic = nullptr;
    finishedGame = std::move(g);
}

void GameView::backToLevelSelect() {
    buttonSound();
    if (getState() == "paused") {
        app.stopMusic();
        // The play is unpaused before menuDestroy and removal. From the results this whole block
        // is skipped, since the play was taken out when it ended.
        resume(false);
        if (g && douic) {
            g->menuDestroy();
            takeGameOut();
        }
        app.playMusic(false);
    }
    navigator().pop(backSlide());
}

void GameView::openCampaign() {
    navigator().push(CampaignView::factory(app), backSlide());
}

void GameView::destroyFinishedGame() {
    if (!g || !douic) return;
    // The play gets its closing call while it is still in place and owned by g.
    g->finishDestroy();
    takeGameOut();
}

void GameView::onBackKey() {
    const std::string& state = getState();
    // While loading or paused the key does nothing. state refers to the screen's own string, which
    // pause() changes, so the else is needed to keep the second test from seeing the new value.
    if (state == "game") pause();
    else if (state == "complete" || state == "gameover") backToLevelSelect();
}

void GameView::onFocus(bool gained) {
    if (gained) {
        // While loading the game's music plays, as on activation, and the results' menu music; a
        // play paused by the focus loss gets its music back when the player resumes it.
        const std::string& state = getState();
        if (state == "loading") app.resumeMusic(true);
        else if (state == "complete" || state == "gameover") app.resumeMusic(false);
        return;
    }
    // A running play is paused so that it waits for the player. While loading, the timer goes on,
    // and startGame checks the focus when it fires.
    if (getState() == "game") pause();
    app.stopMusic();
}

// Settles the record, the notice, the submission and the race line, then lets the play go. That
// comes last because the steps before it still read the recording and the ghost from g.
void GameView::levelComplete(play::Score score) {
    if (!g) return;   // a report from a game that is no longer shown
    app.stopMusic();
    auto store = services().store.open();
    // Held between 0 and the largest record before it is compared, stored or sent.
    sc = play::Score::fromHundredths(std::clamp<std::int64_t>(score.hundredths(), 0, largestRecordHundredths));
    setState("complete");
    scoreStatus->setVisible(false);
    for (auto* notice : notices) notice->setVisible(false);
    buttonShareScore->setEnabled(shareEnabled);

    const std::string key = recordKey(l, n);
    // Read before keepRecord writes, so the panel can show the old record beside the new score.
    const auto record = readRecord(store, l, n);
    showRecordLines(record);
    // Score and replay are written together, so the stored replay belongs to the stored record.
    const auto keepRecord = [&] {
        store.write(key, sc->toReal());
        writeRecordReplay(store, l, n, g->recording());
    };
    if (!record) {
        keepRecord();
        // A first completion of this level with this nut unlocks something: nut 1 the Touchy nut,
        // nut 2 the Bomb nut, nut 3 the next level, so level 1 with nut 3 announces "Level 2". On
        // level 3 nothing is left to unlock, and it counts as a high score.
        if (n == 1) notices[touchyNutUnlocked]->setVisible(true);
        else if (n == 2) notices[bombNutUnlocked]->setVisible(true);
        else if (l < 3) {
            newLevelUnlockedTitle->setText("Level " + std::to_string(l + 1));
            notices[newLevelUnlocked]->setVisible(true);
        } else {
            notices[newHighScore]->setVisible(true);
        }
    } else if (*sc < *record) {
        keepRecord();
        notices[newHighScore]->setVisible(true);
    } else {
        notices[noHighScore]->setVisible(true);
    }
    submitScore();
    store.flush();
    app.playMusic(false);
    showRaceLine();
    destroyFinishedGame();
}

void GameView::showRaceLine() {
    play::Game* game = g ? g->realGame() : nullptr;
    play::Ghost* ghost = game ? game->ghost() : nullptr;
    labelRace->setVisible(ghost != nullptr);
    if (!ghost) return;
    // The player finished first: the rest of the ghost's play is run out now to see by how much.
    ghost->runToEnd();
    // sc may still hold the score of an earlier play on this screen, so it counts only in the
    // complete state.
    labelRace->setText(raceLine(getState() == "complete" ? sc : std::nullopt, ghost->finish(), n));
}

// Needs sc to be set already. Nut type 2 is scored in touches, the others in seconds, and the
// wider touch caption moves the values from 95 to 115. With no record the old value reads N/A.
void GameView::showRecordLines(std::optional<play::Score> record) {
    const bool touchy = n == 2;
    const float captionWidth = touchy ? 100 : 80, valueLeft = touchy ? 115 : 95;
    labelPrevious->setText(touchy ? "OLD SCORE:" : "OLD TIME:");
    labelNew->setText(touchy ? "NEW SCORE:" : "NEW TIME:");
    for (auto* caption : {labelPrevious, labelNew}) caption->setWidth(captionWidth);
    labelPrevious->at(0, 0);
    labelNew->at(0, 30);
    labelPreviousValue->at(valueLeft, 0);
    labelNewValue->at(valueLeft, 30);
    if (touchy) {
        labelPreviousValue->setText(record ? record->toText() + " Touches" : "N/A");
        labelNewValue->setText(sc->toText() + " Touches");
    } else {
        labelPreviousValue->setText(record ? twoDecimals(*record) + " Seconds" : "N/A");
        labelNewValue->setText(sc->toText() + " Seconds");
    }
}

void GameView::submitScore() {
    if (submitted) return;
    submitted = true;
    auto store = services().store.open();
    const auto uid = store.readText("facebook_uid");
    if (uid && !uid->empty() && app.online().submitScore) {
        // The play goes with its score; a stand-in play has none to send.
        const auto played = g ? g->recording() : std::nullopt;
        app.online().submitScore({*uid, n, l, sc->hundredths(), played ? played->toText() : std::string{}});
        // Remembered so that showSendStatus can ask whether this player's score is still waiting.
        submittedUid = *uid;
    }
    store.flush();
}

void GameView::gameOver() {
    if (!g) return;
    app.stopMusic();
    // Set before showRaceLine, which reads the state to tell a loss from a finish.
    setState("gameover");
    buttonShareScore->setEnabled(false);
    app.playMusic(false);
    showRaceLine();
    destroyFinishedGame();
    // Nut type 1 matches neither test, so it shows only the heading.
    loseTouchy->setVisible(n == 2);
    loseBomb->setVisible(n == 3);
}

void GameView::share() {
    if (getState() != "complete" || !sc) return;
    buttonSound();
    auto& facebook = *app.online().facebook;
    const bool session = facebook.hasSession();
    // Turned off before the request goes out, so a second press can't post the same score twice.
    // shareAnswered turns it on again after a failure.
    shareEnabled = false;
    buttonShareScore->setEnabled(false);
    if (session) {
        const std::string& site = services().settings.siteAddress;
        const online::FacebookClient::Fields fields = {
            {"picture", site + "Icon-114x114.png"},
            {"name", "Go Nuts With Quillaby!"},
            {"link", site + "external.php"},
            {"caption", "Can you beat my score?"},
            {"description", shareDescription(*sc, l, n)},
        };
        // The callback uses this, so it is bound to alive, which drops an answer that arrives once
        // the screen has gone.
        facebook.post("/feed", fields, alive.bind(std::function<void(bool)>([this](bool ok) { shareAnswered(ok); })));
        labelScoreStatus->setText("Sharing Score");
    } else {
        labelScoreStatus->setText("Not Logged into Facebook");
    }
    scoreStatus->setVisible(true);
}

void GameView::shareAnswered(bool posted) {
    if (posted) {
        labelScoreStatus->setText("Score Shared");
        return;
    }
    labelScoreStatus->setText("Failed");
    shareEnabled = true;
    // The answer may come after the player has restarted. shareEnabled then keeps the result, and
    // levelComplete applies it to the button at the next finish.
    if (getState() == "complete") buttonShareScore->setEnabled(true);
}

} // namespace views
