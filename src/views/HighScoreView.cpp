#include "views/HighScoreView.h"

#include "menu/ButtonSkins.h"
#include "platform/DecimalText.h"
#include "platform/Services.h"
#include "play/NutType.h"
#include "ui/BusyIndicator.h"
#include "ui/ImageView.h"
#include "views/Records.h"

#include <algorithm>
#include <cmath>

namespace views {
namespace {

// One row of the list: a background, an icon, a name and a value aligned to the right.
class ScoreRow final : public ui::Group {
public:
    static constexpr float pictureSide = 28;   // a friend's picture, whatever size it comes in

    ScoreRow(const ui::Context& context, const std::string& panel, const std::string& icon, std::string name,
             std::string value)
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
        auto& valueLabel = add(std::make_unique<ui::Label>(context, "", std::move(value), 17));
        valueLabel.constraints() = {.right = 12, .verticalCenter = 0};
    }
    std::string describeText() const override { return text; }
    ui::ImageView* picture = nullptr;   // a friend row's, until its picture arrives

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

    addBackButton(panel).onPress = [this] { backToMenu(); };
    populateRivals();
    highScores = std::make_unique<online::DataGrab>(services());
    highScores->loaderGet.onComplete(
        alive.bind(std::function<void(const std::string&)>([this](const std::string& reply) { getComplete(reply); })));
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

void HighScoreView::onFocus(bool gained) {
    // The music stops with the focus and comes back with it, as the screen's activation starts it.
    if (gained) app.resumeMusic();
    else app.stopMusic();
}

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
    ownRecord = readRecord(store, level(), nutType);
    recordLines.setRecord(nutType, ownRecord);

    const auto uid = store.readText("facebook_uid");
    store.flush();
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
    queryLoad = load;
    highScores->getScores(uid.value_or(""), friends ? &*friends : nullptr, nutType, level(), 1, 4);
}

void HighScoreView::getComplete(const std::string& reply) {
    // The channel keeps only its last query, but a load that has not sent one yet must not take
    // the reply of the load before it.
    if (queryLoad != loadCount) return;
    scoreXML = online::readScoreReply(reply);
    if (!scoreXML) {
        loadingGroup->setVisible(false);
        messages[0]->setVisible(true);   // errorOccurred
        return;
    }
    friendEntries.clear();
    answered = 0;
    if (scoreXML->empty()) {
        showList(rivalEntries(), 5);
        return;
    }
    auto& facebook = *app.online().facebook;
    for (const auto& user : *scoreXML) {
        // Only an id of digits is put into a Graph path; any other gets no row.
        if (!online::isDecimalId(user.uidElement)) {
            services().completions.post(loadAlive.bind(std::function<void()>([this] { friendAnswered(std::nullopt); })));
            continue;
        }
        facebook.request("/" + user.uidElement, {{"fields", "first_name,id"}, {"limit", "0"}},
                         loadAlive.bind(std::function<void(online::FacebookClient::GraphResult)>(
                             [this](online::FacebookClient::GraphResult answer) { friendAnswered(answer); })));
    }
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
    double value = 0;
    const bool known = user != scoreXML->end() && [&] {
        const auto& v = user->value;
        const auto parsed = platform::readDecimal(v);
        if (parsed) value = *parsed;
        return parsed && std::isfinite(value) && value >= 0 &&
               value * 100 < double(largestRecordHundredths);
    }();
    if (known && online::isDecimalId(id)) {
        const auto score = play::Score::fromReal(value);
        friendEntries.push_back({score.hundredths(), "", "scorePanel", text("first_name"),
                                 play::NutType(nutType) == play::NutType::Touchy ? wholeNumber(score) : twoDecimals(score) + "s",
                                 id});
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
    if (ownRecord)
        entries.push_back({ownRecord->hundredths(), "userIcon", "scorePanel", "You",
                           play::NutType(nutType) == play::NutType::Touchy ? wholeNumber(*ownRecord) : twoDecimals(*ownRecord) + "s", ""});
    showList(std::move(entries), maxRows);
}

void HighScoreView::showList(std::vector<Entry> entries, std::size_t limit) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.sortValue < b.sortValue; });
    highScoreContainer->clear();
    auto& list = highScoreContainer->add(std::make_unique<ui::Group>("", ui::Group::Layout::Vertical));
    list.setVisible(false);
    for (std::size_t i = 0; i < entries.size() && i < limit; ++i) {
        const Entry& entry = entries[i];
        auto& row = list.add(std::make_unique<ScoreRow>(context(), entry.panel, entry.icon, entry.name, entry.value));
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

void HighScoreView::backToMenu() {
    buttonSound();
    myTransition = ui::Transition::slideRight(250);
    navigator().pop(myTransition);
}

} // namespace views
