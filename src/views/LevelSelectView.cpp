/*
 * Shows one level at a time with its nut types, record and ghosts, and pushes the game or a
 * demonstration for the pair on show. The records are read once into a progress index, and what is
 * locked or offered follows from it. The state name holds the shown level and nutType the chosen
 * nut; when the player changes either, gotoLevel or selectNut runs first and then loadScore, which
 * reads the record and replay of the new pair. Friends' replays arrive later, are filed under the
 * pair they were asked for, and affect only the friend's race button.
 */
#include "views/LevelSelectView.h"

#include "menu/ButtonSkins.h"
#include "platform/Contract.h"
#include "platform/Services.h"
#include "play/Ghost.h"
#include "play/PlayVersion.h"
#include "views/GameView.h"
#include "views/Records.h"
#include "views/WatchView.h"

#include <filesystem>

namespace views {
namespace {

// The newest unlocked pair by progress index: nut type (0: keep the current one) and level.
struct Latest {
    int nutType;
    int level;
};
// An index of 4, say, means that level 2 with nut 2 is the first pair without a record, so that
// pair is shown. A value outside the table, such as the 10 that progressIndex gives for a full
// set, falls to level 3 with nut 3.
Latest latestFor(int progress) {
    static constexpr Latest table[] = {{0, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}};
    return progress >= 0 && progress <= 8 ? table[progress] : Latest{3, 3};
}

// How many nut types a level offers at a progress index.
int offeredOn(int level, int progress) {
    // For level 2 this is 3: progress 2 offers nothing, 3 offers one nut, 4 offers two, and from 5
    // on the minimum holds it at three.
    const int first = (level - 1) * 3;   // the progress index at which the level opens
    if (progress < first) return 0;
    return std::min(3, progress - first + 1);
}

} // namespace

ui::ScreenFactory LevelSelectView::factory(ScreenHost& main) {
    return [&main] { return std::make_unique<LevelSelectView>(main); };
}

// Stops at the first gap, so a record beyond a gap does not move the index. With i = 5 the pair
// tested is level 2, nut 3.
int LevelSelectView::progressIndex(platform::LocalStore& store) {
    auto session = store.open();
    for (int i = 0; i < 9; ++i)
        if (!readRecord(session, i / 3 + 1, i % 3 + 1)) return i;
    return 10;
}

namespace {
constexpr float pictureLeft = 100, pictureTop = 54;   // the level's picture, panel units
}

LevelSelectView::LevelSelectView(ScreenHost& main) : BaseView(main, "LevelSelectView", "level1") {
    progress = progressIndex(services().store);

    addBackground();
    auto& panel = addPanel(root());
    const char* headings[] = {"levelOneHeading", "levelTwoHeading", "levelThreeHeading"};
    const char* pictures[] = {"LevelOne", "LevelTwo", "LevelThree"};
    const char* pictureNames[] = {"level1g", "level2g", "level3g"};
    for (int i = 0; i < 3; ++i) {
        const std::string state = "level" + std::to_string(i + 1);
        auto& heading = addPicture(panel, headings[i], headings[i]);
        heading.includeIn({state});
        heading.constraints() = {.top = 10, .horizontalCenter = 0};
        levelPictures[i] = &addPicture(panel, pictureNames[i], pictures[i]);
        levelPictures[i]->includeIn({state});
        // The whole level in small (65 x 124), in the middle between the arrows.
        levelPictures[i]->at(pictureLeft, pictureTop);
    }
    padlock = &addPicture(panel, "padlock", "padlockBig");
    padlock->includeIn({"level2", "level3"});
    // The picture is 65 x 124, so adding 32 and 62 leads to about its middle; taking off 32 and 38
    // then puts the padlock's corner at 100, 78.
    padlock->at(pictureLeft + 32 - 32, pictureTop + 62 - 38);

    addButton(panel, menu::skins::arrowLeft).at(12, 86).onPress = [this] { step(-1); };
    // The right arrow's hit area (48 units about its 32) ends where the first nut slot begins.
    addButton(panel, menu::skins::arrowRight).at(216, 86).onPress = [this] { step(+1); };

    slots.emplace(context(), panel, ui::PointF{256, 58}, ui::PointF{305, 118}, [this](int nut) { nutTapped(nut); }, true);

    recordLines = addRecordLines(panel, {24, 190});

    playButton = &addButton(panel, menu::skins::playButton);
    playButton->constraints() = {.right = 18, .bottom = 13};
    playButton->onPress = [this] { play(); };

    auto& raceRow = panel.add(std::make_unique<ui::Group>("raceRow", ui::Group::Layout::Horizontal));
    raceRow.setGap(4);
    raceRow.constraints() = {.right = 18, .top = 183};   // its hit areas end above the play button's
    raceBestButton = &raceRow.add(menu::ImageButton::make(context(), menu::skins::raceBestButton, "raceBestButton"));
    // The other version is tested first, as bestGhost may be null for such a play and race would
    // then do nothing.
    raceBestButton->onPress = [this] {
        if (bestOtherVersion) sayOtherVersion();
        else race(bestGhost);
    };
    raceFriendButton = &raceRow.add(menu::ImageButton::make(context(), menu::skins::raceFriendButton, "raceFriendButton"));
    // The pair is looked up at the press, so whatever has arrived by then counts. A replay that
    // can be raced goes before the message when friends sent both kinds.
    raceFriendButton->onPress = [this] {
        const auto found = friendGhosts.find({shownLevel(), nutType});
        if (found != friendGhosts.end()) race(found->second);
        else if (friendOtherVersions.count({shownLevel(), nutType})) sayOtherVersion();
    };
    watchButton = &addButton(panel, menu::skins::watchButton);
    watchButton->constraints() = {.right = 18 + 150 + 12, .bottom = 18};
    watchButton->onPress = [this] { watchDemonstration(); };

    // Under the padlock, what opens the level.
    lockedLabel = &addLabel(panel, "lockedMessage", "", 13);
    lockedLabel->constraints() = {.left = 24, .top = 172};
    lockedLabel->setVisible(false);

    otherVersionLabel = &addLabel(panel, "otherVersionMessage", otherVersionText, 13);
    otherVersionLabel->constraints() = {.top = 40, .horizontalCenter = 0};
    otherVersionLabel->setVisible(false);

    addBackButton(panel).onPress = [this] { back(); };
    // Comes last, because gotoLevel touches the pictures, padlock, slots and buttons made above.
    // The record is left to activate, which moves on to the newest pair and loads it.
    gotoLevel(1);
}

int LevelSelectView::shownLevel() const {
    const std::string& state = getState();
    if (state == "level2") return 2;
    if (state == "level3") return 3;
    return 1;
}

void LevelSelectView::activate() {
    app.resumeMusic();
    gotoLatest();
}

void LevelSelectView::gotoLatest() {
    const Latest latest = latestFor(progress);
    // The nut is set before gotoLevel, which ends in nutsAvailable and there keeps or lowers this
    // choice.
    if (latest.nutType) nutType = latest.nutType;
    gotoLevel(latest.level);
    loadScore();
}

void LevelSelectView::gotoLevel(int level) {
    QUILLABY_EXPECT(level >= 1 && level <= 3, "the level select shows level 1, 2 or 3");
    setState("level" + std::to_string(level));
    const int available = offeredOn(level, progress);
    levelPictures[level - 1]->setVisible(available > 0);
    padlock->setVisible(available == 0);
    lockedLabel->setVisible(available == 0);
    if (available == 0)
        lockedLabel->setText("Finish Level " + std::to_string(level - 1) + " with all three nuts to open Level " +
                             std::to_string(level));
    nutsAvailable(available);
}

// Fits the chosen nut to what the level offers. A lowered choice stays lowered: at progress 3, nut
// 3 on level 1 becomes nut 1 on level 2, and is still nut 1 after stepping back.
void LevelSelectView::nutsAvailable(int available) {
    offered = available;
    slots->offer(available);
    playButton->setEnabled(available > 0);
    watchButton->setEnabled(available > 0);
    switch (available) {
    case 0:
        // A locked level keeps the chosen nut and its record lines. The slots go to 0 afterwards,
        // since selectNut selects a slot itself.
        selectNut(nutType);
        slots->select(0);
        break;
    case 1: selectNut(1); break;
    // Nut 3 is not offered here, so it falls back to nut 1.
    case 2: selectNut(nutType == 2 ? 2 : 1); break;
    default: selectNut(nutType); break;
    }
}

void LevelSelectView::selectNut(int nut) {
    QUILLABY_EXPECT(nut >= 1 && nut <= 3, "a nut type is 1, 2 or 3");
    nutType = nut;
    slots->select(nut);
    recordLines.showPairOf(nut);
}

// Must run after the level and nut are set, since it reads both from the screen. A locked level
// gets no ghost and asks no friends.
void LevelSelectView::loadScore() {
    auto store = services().store.open();
    recordLines.setRecord(nutType, readRecord(store, shownLevel(), nutType));
    auto best = offered > 0 ? readRecordReplay(store, shownLevel(), nutType) : std::nullopt;
    // Worked out before the next line moves the replay out of best.
    bestOtherVersion = best && best->playVersion != play::playVersion();
    bestGhost = best && play::canRace(*best) ? std::make_shared<const play::Replay>(std::move(*best)) : nullptr;
    otherVersionLabel->setVisible(false);
    const auto uid = store.readText("facebook_uid");
    if (offered > 0 && uid && !uid->empty()) askFriends(shownLevel(), nutType);
    showGhosts();
}

void LevelSelectView::showGhosts() {
    // Stays enabled for a play of another version, so that a press can say why it is not raced.
    raceBestButton->setEnabled(bestGhost != nullptr || bestOtherVersion);
    const std::pair<int, int> shown{shownLevel(), nutType};
    raceFriendButton->setVisible(offered > 0 && (friendGhosts.count(shown) > 0 || friendOtherVersions.count(shown) > 0));
}

void LevelSelectView::askFriends(int level, int nut) {
    // Once per pair and screen: the screen is made anew when it comes back, and asks again then.
    if (!asked.insert({level, nut}).second) return;
    auto store = services().store.open();
    const auto friends = store.readRecords("facebook_friends");
    if (!friends) return;
    std::size_t count = 0;
    for (const auto& record : *friends) {
        const auto uid = record.find("uid");
        if (uid == record.end()) continue;
        // Friends without a uid were skipped above and use up none of the limit.
        if (++count > friendsAsked) break;
        auto fetch = std::make_unique<online::ReplayFetch>(services().http, services().completions, services().settings);
        // Level and nut are captured by value, because the player may be looking at another pair
        // when the answer comes.
        fetch->fetch(uid->second, level, nut, [this, level, nut](std::optional<play::Replay> replay) {
            friendAnswered(level, nut, std::move(replay));
        });
        // The screen keeps the fetch, as the local pointer ends with this turn of the loop.
        fetches.push_back(std::move(fetch));
    }
}

void LevelSelectView::friendAnswered(int level, int nut, std::optional<play::Replay> replay) {
    if (!replay) return;
    if (replay->playVersion != play::playVersion()) {
        friendOtherVersions.insert({level, nut});
        showGhosts();
        return;
    }
    if (!play::canRace(*replay)) return;   // its end lies past the longest play
    // The quickest to settle: for a timed nut the best time, as a won play ends 2 s after arrival.
    auto& kept = friendGhosts[{level, nut}];
    // The first answer fills the empty entry; after that only a strictly smaller end replaces it,
    // so a tie keeps the earlier arrival. Ends of 900 and 850 leave 850, whichever comes first.
    if (!kept || *replay->end < *kept->end) kept = std::make_shared<const play::Replay>(std::move(*replay));
    showGhosts();
}

void LevelSelectView::step(int by) {
    buttonSound();
    // Wraps round at both ends: from level 1 a step of -1 gives (0 - 1 + 3) % 3 + 1 = 3, and from
    // level 3 a step of +1 gives 6 % 3 + 1 = 1. The added 3 is needed because % of a negative
    // number is not positive in C++.
    gotoLevel((shownLevel() - 1 + by + 3) % 3 + 1);
    loadScore();
}

void LevelSelectView::nutTapped(int nut) {
    // A tap on a nut that is still locked is dropped without a sound.
    if (nut > offered) return;
    buttonSound();
    selectNut(nut);
    loadScore();
}

void LevelSelectView::play() {
    buttonSound();
    myTransition.durationMs = 0;
    app.stopMusic();
    // The state name itself, such as "level2", tells the game which level to play.
    const GameView::Data data{getState(), nutType, services().display.stageWidth, services().display.stageHeight};
    navigator().push(GameView::factory(app, data), myTransition);
}

void LevelSelectView::race(std::shared_ptr<const play::Replay> ghost) {
    if (!ghost || offered == 0) return;
    buttonSound();
    myTransition.durationMs = 0;
    app.stopMusic();
    const GameView::Data data{getState(), nutType, services().display.stageWidth, services().display.stageHeight};
    navigator().push(GameView::factory(app, data, std::move(ghost)), myTransition);
}

// The file name is built from the pair, as in level2-nut3.replay, and the replay inside must name
// the same pair. A failed load and a mismatch both give nullopt; the error text is dropped.
std::optional<play::Replay> LevelSelectView::demonstration(platform::Graphics& graphics, int level, int nutType) {
    const auto path = std::filesystem::path(graphics.assetDir()) / "demos" /
                      ("level" + std::to_string(level) + "-nut" + std::to_string(nutType) + ".replay");
    std::string error;
    auto replay = play::Replay::load(path.string(), error);
    if (!replay || replay->level != level || replay->nutType != nutType) return std::nullopt;
    return replay;
}

void LevelSelectView::watchDemonstration() {
    buttonSound();
    auto replay = demonstration(services().graphics, shownLevel(), nutType);
    if (!replay) {
        watchButton->setEnabled(false);   // nothing shipped to watch for this pair
        return;
    }
    // Tested before the music stops, so a refusal only adds the message.
    if (replay->playVersion != play::playVersion()) {
        sayOtherVersion();
        return;
    }
    app.stopMusic();
    navigator().push(WatchView::factory(app, {std::move(*replay), "Demonstration"}), myTransition = ui::Transition::slideLeft());
}

// The message stays up until loadScore hides it at the next change of level or nut.
void LevelSelectView::sayOtherVersion() {
    otherVersionLabel->setVisible(true);
}

void LevelSelectView::back() {
    slideBack();
}

} // namespace views
