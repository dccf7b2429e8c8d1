#include "views/HighScoreView.h"

#include "menu/ButtonSkins.h"
#include "platform/DecimalText.h"
#include "platform/Services.h"
#include "play/NutType.h"
#include "play/PlayVersion.h"
#include "ui/Button.h"
#include "ui/BusyIndicator.h"
#include "ui/ImageView.h"
#include "ui/PlainText.h"
#include "views/Records.h"
#include "views/WatchView.h"

#include <algorithm>
#include <cmath>

namespace views {
namespace {

// What makes a row pressable when it has a play behind it: it covers the row, draws nothing but
// a faint light while the pointer is over it or holds it, and takes the keyboard's focus.
class RowPress final : public ui::Button {
public:
    explicit RowPress(std::string name) : ui::Button(std::move(name)) {}

protected:
    void drawSelf(ui::DrawContext& context) override {
        if (getLook() != Look::Over && getLook() != Look::Down) return;
        const auto alpha = std::uint8_t((getLook() == Look::Down ? 70 : 40) * std::clamp(context.alpha, 0.0f, 1.0f));
        context.graphics.fillRect(context.toStage(getBounds()), platform::Color::rgb(0xFFFFFF, alpha));
    }
    void lookChanged(Look) override { markChanged(); }
};

// One row of the list: a background, an icon, a name and a value aligned to the right; a row with
// a play behind it has a small mark on its icon and can be pressed (number: its place, from 1).
class ScoreRow final : public ui::Group {
public:
    static constexpr float pictureSide = 28;   // a friend's picture, whatever size it comes in
    // What a name may cover, leaving the value column room for "9999.99s".
    static constexpr float nameWidth = HighScoreView::listWidth - 42 - 12 - 72;

    ScoreRow(const ui::Context& context, const std::string& panel, const std::string& icon, std::string name,
             std::string value, bool watchable, std::size_t number)
        : ui::Group("scoreRow"), text(name + " " + value) {
        setSize(HighScoreView::listWidth, HighScoreView::rowHeight);
        auto& back = add(std::make_unique<ui::Picture>(context, "", "images/" + panel));
        back.centred();
        if (icon.empty()) {
            picture = &add(std::make_unique<ui::ImageView>("friendPicture", pictureSide, pictureSide));
            picture->at(6, 3.5f);
        } else {
            add(std::make_unique<ui::Picture>(context, "", "images/" + icon)).at(6, 3.5f);
        }
        auto& nameLabel = add(std::make_unique<ui::Label>(context, "", std::move(name), 17));
        nameLabel.constraints() = {.left = 42, .verticalCenter = 0};
        nameLabel.setMaxWidth(nameWidth);
        auto& valueLabel = add(std::make_unique<ui::Label>(context, "", std::move(value), 17));
        valueLabel.constraints() = {.right = 12, .verticalCenter = 0};
        if (!watchable) return;
        const std::string place = std::to_string(number);
        mark = &add(std::make_unique<ui::Picture>(context, "watchMark" + place, "images/watchMark"));
        mark->at(24, 17);
        press = &add(std::make_unique<RowPress>("watchRow" + place));
        press->constraints() = {.left = 0, .right = 0, .top = 0, .bottom = 0};
    }
    std::string describeText() const override { return text; }
    // Nothing to watch after all: the mark goes grey and the row no longer presses.
    void cannotWatch() {
        greyMark();
        if (press) press->setEnabled(false);
    }
    // A play this build cannot show: the mark goes grey; a press says why.
    void greyMark() {
        if (mark) mark->setSource("images/watchMarkNone");
    }
    ui::ImageView* picture = nullptr;   // a friend row's, until its picture arrives
    ui::Picture* mark = nullptr;        // rows with a play behind them
    ui::Button* press = nullptr;

private:
    std::string text;
};

// The list's box: its text is its rows' texts in order, joined by single spaces.
class ScoreList final : public ui::Group {
public:
    ScoreList() : ui::Group("highScoreContainer") {}
    std::string describeText() const override {
        std::string joined;
        for (const auto& list : children()) {
            if (!list->isVisible()) continue;
            for (const auto& row : static_cast<const ui::Group&>(*list).children()) {
                if (!joined.empty()) joined += ' ';
                joined += row->describeText();
            }
        }
        return joined;
    }
};

// A reply's value as a record, when it is one.
std::optional<double> recordValue(const std::string& text) {
    const auto value = platform::readDecimal(text);
    if (!value || !std::isfinite(*value) || *value < 0 || *value * 100 >= double(largestRecordHundredths))
        return std::nullopt;
    return value;
}

constexpr const char* fetchFailedText = "The play could not be fetched";

// Names come from Facebook as anyone typed them: this many characters is more than a row shows.
constexpr std::size_t longestName = 64;

} // namespace

ui::ScreenFactory HighScoreView::factory(ScreenHost& main) {
    return [&main] { return std::make_unique<HighScoreView>(main); };
}

HighScoreView::HighScoreView(ScreenHost& main) : BaseView(main, "HighScoreView", "level1") {
    addBackground();
    auto& panel = addPanel(root());
    const char* headings[] = {"levelOneHeading", "levelTwoHeading", "levelThreeHeading"};
    for (int i = 0; i < 3; ++i) {
        auto& heading = addPicture(panel, headings[i], headings[i]);
        heading.includeIn({"level" + std::to_string(i + 1)});
        heading.constraints() = {.top = 10, .horizontalCenter = 0};
    }
    addButton(panel, menu::skins::arrowLeft).at(72, 4).onPress = [this] { levelStep(-1); };
    addButton(panel, menu::skins::arrowRight).at(336, 4).onPress = [this] { levelStep(+1); };

    slots.emplace(context(), panel, ui::PointF{14, 70}, ui::PointF{66, 128}, [this](int nut) { nutPress(nut); }, false);
    slots->offer(3);
    slots->select(1);

    recordLines = addRecordLines(panel, {14, 200});
    recordLines.showPairOf(play::nutNumber(play::NutType::Normal));   // the time pair until a nut is chosen
    labelPlace = &addLabel(panel, "labelPlace", "", 16);
    labelPlace->at(14, 254);
    labelPlace->setVisible(false);
    labelSendStatus = &addLabel(panel, "labelSendStatus", sendWhenOnlineText, 16);
    labelSendStatus->at(14, 254);
    labelSendStatus->setVisible(false);

    auto& listArea = panel.add(std::make_unique<ui::Group>());
    listArea.at(196, 68);
    listArea.setSize(listWidth, rowHeight * maxRows);
    highScoreContainer = &listArea.add(std::make_unique<ScoreList>());
    highScoreContainer->constraints() = {.left = 0, .right = 0, .top = 0, .bottom = 0};

    loadingGroup = &listArea.add(std::make_unique<ui::Group>("loadingGroup", ui::Group::Layout::Horizontal));
    loadingGroup->centred();
    loadingGroup->setGap(8);
    loadingGroup->setCrossAlign(ui::Group::Align::Center);
    loadingGroup->add(std::make_unique<ui::BusyIndicator>(context(), ""));
    addLabel(*loadingGroup, "", "Loading Scores", 17);

    const std::pair<const char*, const char*> texts[] = {
        {"errorOccurred", "The scores could not be read"},
        {"noInternet", "No internet connection"},
        {"noScores", "No scores yet"},
        {"mustLogin", "Log in to Facebook to see your friends"},
    };
    for (std::size_t i = 0; i < messages.size(); ++i) {
        messages[i] = &addLabel(listArea, texts[i].first, texts[i].second, 16);
        messages[i]->centred();
        messages[i]->setVisible(false);
    }

    watchMessage = &addLabel(panel, "watchFailed", fetchFailedText, 12);
    watchMessage->constraints() = {.right = 16, .bottom = 8};   // under the list, clear of the place line
    watchMessage->setVisible(false);

    addBackButton(panel).onPress = [this] { backToMenu(); };
    populateRivals();
    highScores = std::make_unique<online::DataGrab>(services());
    places.emplace(services().http, services().completions, services().settings);
    highScores->loaderGet.onComplete(
        alive.bind(std::function<void(const std::string&)>([this](const std::string& reply) { getComplete(reply); })));
    // Without an answer the list can never be made: the load ends as an unreadable reply does.
    highScores->loaderGet.onIoError(alive.bind(std::function<void()>([this] {
        if (queryLoad == loadCount) pieceDone(nullptr);
    })));
    loadScore();
}

void HighScoreView::populateRivals() {
    rivalNames = {"Pimbo", "Zarla", "Tibbleton"};
    // [rival][level][nut]: Normal and Bomb in hundredths of a second, Touchy in touches x 100.
    rivalScores = {{
        {{{3125, 1800, 3897}, {2900, 1400, 3251}, {6328, 1700, 4130}}},
        {{{4211, 2500, 4021}, {4623, 2700, 3807}, {4874, 1800, 3998}}},
        {{{5797, 3400, 4876}, {5454, 1900, 3555}, {5166, 1100, 4562}}},
    }};
}

int HighScoreView::level() const {
    const std::string& state = getState();
    if (state == "level2") return 2;
    if (state == "level3") return 3;
    return 1;
}

void HighScoreView::activate() { app.resumeMusic(); }

void HighScoreView::levelStep(int by) {
    buttonSound();
    setState("level" + std::to_string((level() - 1 + by + 3) % 3 + 1));
    loadScore();
}

void HighScoreView::nutPress(int nut) {
    buttonSound();
    nutType = nut;
    loadScore();
    slots->select(nut);
    recordLines.showPairOf(nut);
}

void HighScoreView::loadScore() {
    const unsigned load = ++loadCount;
    if (monitor) monitor->stop();
    loadAlive.reset();
    for (auto* message : messages) message->setVisible(false);
    loadingGroup->setVisible(true);
    highScoreContainer->clear();

    auto store = services().store.open();
    const auto stored = store.readReal(recordKey(level(), nutType));
    ownRecord = recordFromStore(stored);
    ownRow = roundedRecordFromStore(stored, play::NutType(nutType) == play::NutType::Touchy ? 0 : 2);
    recordLines.setRecord(nutType, ownRecord);
    auto kept = ownRecord ? readRecordReplay(store, level(), nutType) : std::nullopt;
    ownOtherVersion = kept && kept->playVersion != play::playVersion();
    ownReplay = watchable(std::move(kept));
    watchAlive.reset();
    watchMessage->setVisible(false);

    const auto uid = store.readText("facebook_uid");
    store.flush();
    showOwnLine(uid.value_or(""), false);
    if (!uid || uid->empty()) {
        doOffline();
        return;
    }
    monitor = app.online().makeMonitor();
    monitor->start(services().settings.facebookHomeAddress,
                   alive.bind(std::function<void(bool)>([this, load](bool reachable) { onConnection(reachable, load); })));
}

void HighScoreView::onConnection(bool reachable, unsigned load) {
    if (load != loadCount) return;   // meant for an earlier load
    if (monitor) monitor->stop();
    if (!reachable) {
        doOffline();
        return;
    }
    auto store = services().store.open();
    const auto uid = store.readText("facebook_uid");
    const auto friends = store.readRecords("facebook_friends");
    store.flush();
    // Only ids the service takes as a uid are asked for (anything else would have the whole query
    // refused), in pieces of as many as one query may list beside the player's own id.
    pieces.assign(1, {});
    if (friends)
        for (const auto& record : *friends) {
            const auto id = record.find("uid");
            if (id == record.end() || !online::isDecimalId(id->second) || id->second.size() > longestUid) continue;
            if (pieces.back().size() == friendsPerQuery) pieces.emplace_back();
            pieces.back().push_back({{"uid", id->second}});
        }
    nextPiece = 0;
    piecesRead = 0;
    gathered.clear();
    ownGathered = false;
    queryUid = uid.value_or("");
    queryLoad = load;
    sendPiece();
    showOwnLine(queryUid, true);
}

void HighScoreView::sendPiece() {
    const auto& piece = pieces[nextPiece++];
    highScores->getScores(queryUid, &piece, nutType, level(), 1, 4);
}

void HighScoreView::showOwnLine(const std::string& uid, bool online) {
    const auto& waiting = app.online().scoreWaiting;
    const bool kept = !uid.empty() && waiting && waiting(uid, nutType, level());
    labelSendStatus->setVisible(kept);
    labelPlace->setVisible(false);
    // Offline, kept or failed: no place. A place of a score the service is still to get would be an old one.
    if (!online || kept || uid.empty() || !places) return;
    places->fetchPlace(uid, nutType, level(),
                       loadAlive.bind(std::function<void(online::ServicePlace)>([this](online::ServicePlace place) {
                           if (place.kind != online::ServicePlace::Kind::Found) return;
                           labelPlace->setText(placeText(place.place, place.of));
                           labelPlace->setVisible(true);
                       })));
}

void HighScoreView::getComplete(const std::string& reply) {
    // The channel keeps only its last query, but a load that has not sent one yet must not take
    // the reply of the load before it.
    if (queryLoad != loadCount) return;
    pieceDone(&reply);
}

void HighScoreView::pieceDone(const std::string* reply) {
    if (reply) {
        if (auto entries = online::readScoreReply(*reply)) {
            ++piecesRead;
            for (auto& entry : *entries) {
                // The player's own id is in every piece: one entry for it.
                const bool own = entry.uidAttribute == queryUid;
                if (own && ownGathered) continue;
                ownGathered = ownGathered || own;
                gathered.push_back(std::move(entry));
            }
        }
    }
    if (nextPiece < pieces.size()) {
        sendPiece();
        return;
    }
    // What came back is shown; only when no piece could be read is there nothing to show.
    if (piecesRead == 0) {
        showError();
        return;
    }
    scoreXML = std::move(gathered);
    listReplied();
}

void HighScoreView::listReplied() {
    friendEntries.clear();
    answered = 0;
    if (scoreXML->empty()) {
        showList(rivalEntries(), 5);
        return;
    }
    // Only an id of digits is put into a Graph path, and only the users with the lowest values are
    // asked about: no more can show on the board, however many the reply holds.
    std::vector<online::ScoreEntry> asked;
    for (auto& user : *scoreXML)
        if (online::isDecimalId(user.uidElement) && recordValue(user.value)) asked.push_back(std::move(user));
    std::stable_sort(asked.begin(), asked.end(), [](const online::ScoreEntry& a, const online::ScoreEntry& b) {
        return *recordValue(a.value) < *recordValue(b.value);
    });
    if (asked.size() > std::size_t(maxRows)) asked.resize(std::size_t(maxRows));
    scoreXML = std::move(asked);
    if (scoreXML->empty()) {
        showList(rivalEntries(), 5);
        return;
    }
    auto& facebook = *app.online().facebook;
    for (const auto& user : *scoreXML) {
        facebook.request("/" + user.uidElement, {{"fields", "first_name,id"}, {"limit", "0"}},
                         loadAlive.bind(std::function<void(online::FacebookClient::GraphResult)>(
                             [this](online::FacebookClient::GraphResult answer) { friendAnswered(answer); })));
    }
}

void HighScoreView::showError() {
    loadingGroup->setVisible(false);
    messages[0]->setVisible(true);   // errorOccurred
}

void HighScoreView::friendAnswered(const online::FacebookClient::GraphResult& answer) {
    ++answered;
    const auto text = [&](const char* name) {
        const auto found = answer ? answer->find(name) : nlohmann::json::const_iterator{};
        return answer && found != answer->end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    const std::string id = text("id");
    const auto user = std::find_if(scoreXML->begin(), scoreXML->end(),
                                   [&](const online::ScoreEntry& entry) { return !id.empty() && entry.uidAttribute == id; });
    // A user the reply holds no value for gets no row, rather than a value of 0 at the top.
    const auto value = user != scoreXML->end() ? recordValue(user->value) : std::nullopt;
    if (value && online::isDecimalId(id)) {
        const auto score = play::Score::fromReal(*value);
        friendEntries.push_back({score.hundredths(), "", "scorePanel", ui::plainText(text("first_name"), longestName),
                                 play::NutType(nutType) == play::NutType::Touchy ? wholeNumber(score) : twoDecimals(score) + "s",
                                 id, Entry::Play::Service});
    }
    if (answered < scoreXML->size()) return;
    std::vector<Entry> entries = rivalEntries();
    entries.insert(entries.end(), friendEntries.begin(), friendEntries.end());
    showList(std::move(entries), maxRows);
}

std::vector<HighScoreView::Entry> HighScoreView::rivalEntries() const {
    static const char* const icons[] = {"pimboIcon", "zarlaIcon", "tibbletonIcon"};
    std::vector<Entry> entries;
    for (std::size_t rival = 0; rival < rivalNames.size(); ++rival) {
        const auto score = play::Score::fromHundredths(rivalScores[rival][std::size_t(level() - 1)][std::size_t(nutType - 1)]);
        entries.push_back({score.hundredths(), icons[rival], "rivalPanel", rivalNames[rival],
                           play::NutType(nutType) == play::NutType::Touchy ? wholeNumber(score) : score.toText() + "s", ""});
    }
    return entries;
}

void HighScoreView::doOffline() {
    std::vector<Entry> entries = rivalEntries();
    if (ownRow)
        entries.push_back({ownRow->hundredths(), "userIcon", "scorePanel", "You",
                           play::NutType(nutType) == play::NutType::Touchy ? wholeNumber(*ownRow) : twoDecimals(*ownRow) + "s", "",
                           ownReplay          ? Entry::Play::Local
                           : ownOtherVersion ? Entry::Play::OtherVersion
                                             : Entry::Play::None});
    showList(std::move(entries), maxRows);
}

void HighScoreView::showList(std::vector<Entry> entries, std::size_t limit) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.sortValue < b.sortValue; });
    watchAlive.reset();   // the rows a fetched play was meant for go
    highScoreContainer->clear();
    auto& list = highScoreContainer->add(std::make_unique<ui::Group>("", ui::Group::Layout::Vertical));
    list.setVisible(false);
    for (std::size_t i = 0; i < entries.size() && i < limit; ++i) {
        const Entry& entry = entries[i];
        auto& row = list.add(std::make_unique<ScoreRow>(context(), entry.panel, entry.icon, entry.name, entry.value,
                                                        entry.play != Entry::Play::None, i + 1));
        if (row.press) row.press->onClick = [this, entry, &row] { watchRow(entry, row); };
        if (entry.play == Entry::Play::OtherVersion) row.greyMark();
        if (!row.picture) continue;
        // A picture that does not come leaves the row without one.
        app.online().facebook->picture(entry.facebookId, loadAlive.bind(std::function<void(platform::ImagePtr)>(
                                                               [picture = row.picture](platform::ImagePtr image) {
                                                                   picture->setImage(std::move(image));
                                                               })));
    }
    loadingGroup->setVisible(false);
    list.setVisible(true);
}

std::optional<play::Replay> HighScoreView::watchable(std::optional<play::Replay> replay) const {
    // A play of another version of the game would not play out the same here.
    if (!replay || replay->level != level() || replay->nutType != nutType || replay->playVersion != play::playVersion())
        return std::nullopt;
    return replay;
}

void HighScoreView::watchRow(const Entry& entry, ui::Group& row) {
    auto& scoreRow = static_cast<ScoreRow&>(row);
    buttonSound();
    watchMessage->setVisible(false);
    if (entry.play == Entry::Play::OtherVersion) {
        sayUnderList(otherVersionText);
        return;
    }
    if (entry.play == Entry::Play::Local) {
        if (!ownReplay) return;
        openWatch(*ownReplay, "Your best");
        return;
    }
    // The board answers at once; the play comes on a later turn. Until then the row waits, and
    // another level, nut type or screen drops the answer.
    scoreRow.press->setEnabled(false);
    const std::string title = entry.name + "'s best";
    highScores->getReplay(entry.facebookId, nutType, level(),
                          watchAlive.bind(std::function<void(online::ReplayFetch::Answer)>(
                              [this, &scoreRow, title](online::ReplayFetch::Answer answer) {
                                  if (answer.kind == online::ReplayFetch::Answer::Kind::Failed) {
                                      scoreRow.press->setEnabled(true);
                                      sayUnderList(fetchFailedText);
                                      return;
                                  }
                                  const bool otherVersion =
                                      answer.replay && answer.replay->playVersion != play::playVersion();
                                  const auto replay = watchable(std::move(answer.replay));
                                  if (!replay) {
                                      scoreRow.cannotWatch();
                                      if (otherVersion) sayUnderList(otherVersionText);
                                      return;
                                  }
                                  scoreRow.press->setEnabled(true);
                                  openWatch(*replay, title);
                              })));
}

void HighScoreView::sayUnderList(const char* text) {
    watchMessage->setText(text);
    watchMessage->setVisible(true);
}

void HighScoreView::openWatch(const play::Replay& replay, const std::string& title) {
    app.stopMusic();
    navigator().push(WatchView::factory(app, {replay, title}), myTransition = ui::Transition::slideLeft());
}

void HighScoreView::backToMenu() {
    slideBack();
}

} // namespace views
