// The score board's online list through the real Main, its Facebook client, reachability and
// DataGrab: a loopback score service whose reply each test writes, and the stand-in for Facebook
// answering the friends' rows and pictures.
#include "online/FacebookClient.h"
#include "platform/Services.h"
#include "platform/WholeFile.h"
#include "play/Replay.h"
#include "support/ChildProcess.h"
#include "support/FacebookServer.h"
#include "support/ScreenHarness.h"
#include "support/ShippedReplays.h"
#include "ui/Group.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Picture.h"
#include "views/HighScoreView.h"
#include "views/WatchView.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <mutex>
#include <thread>

namespace {

using testsupport::FacebookServer;
using testsupport::ScreenHarness;

// Answers every query with the reply the test set, and keeps the last query's data[] list.
class ScoreReplies {
public:
    ScoreReplies() {
        server.Post("/lab/brackenfold/quillaby/zindleGet.php", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            // Read from the body: the server's own form reader drops a pair that repeats.
            query.clear();
            std::size_t at = 0;
            while (at <= request.body.size()) {
                const std::size_t end = std::min(request.body.find('&', at), request.body.size());
                const std::string pair = request.body.substr(at, end - at);
                if (pair.starts_with("data%5B%5D=")) query.push_back(pair.substr(11));
                else if (pair.starts_with("data[]=")) query.push_back(pair.substr(7));
                at = end + 1;
            }
            ++queries;
            response.status = status;
            response.set_content(reply, "text/xml");
        });
        server.Get("/lab/brackenfold/quillaby/replay", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            ++replayQueries;
            const auto found = replays.find(request.get_param_value("uid") + " " + request.get_param_value("nut") + " " +
                                            request.get_param_value("lvl"));
            if (found == replays.end()) {
                response.status = 404;
                response.set_content("no replay", "text/plain");
                return;
            }
            response.status = found->second.first;
            response.set_content(found->second.second, "text/plain");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~ScoreReplies() {
        server.stop();
        thread.join();
    }
    std::string site() const { return "http://127.0.0.1:" + std::to_string(port) + "/lab/brackenfold/quillaby/"; }
    void answer(std::string text, int withStatus = 200) {
        std::lock_guard lock(mutex);
        reply = std::move(text);
        status = withStatus;
    }
    std::vector<std::string> lastQuery() {
        std::lock_guard lock(mutex);
        return query;
    }
    int count() {
        std::lock_guard lock(mutex);
        return queries;
    }
    // The answer to a replay's GET for "uid nut lvl"; any other is a 404.
    void keepReplay(const std::string& key, int withStatus, std::string text) {
        std::lock_guard lock(mutex);
        replays[key] = {withStatus, std::move(text)};
    }
    int replayCount() {
        std::lock_guard lock(mutex);
        return replayQueries;
    }

private:
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::string reply = "<scores/>";
    int status = 200;
    std::vector<std::string> query;
    int queries = 0;
    std::map<std::string, std::pair<int, std::string>> replays;
    int replayQueries = 0;
};

std::string user(const std::string& uid, const std::string& value) {
    return "<user uid=\"" + uid + "\"><uid>" + uid + "</uid><value>" + value + "</value></user>";
}

// Five friends who play, and the player, each with a first name.
const std::pair<const char*, const char*> people[] = {
    {"100002", "Ana"}, {"100003", "Bo"}, {"100004", "Cy"}, {"100005", "Di"}, {"100006", "Ed"}};

const std::string fiveFriends = "<scores>" + user("100002", "7.5") + user("100003", "20") + user("100004", "33") +
                                user("100005", "45") + user("100006", "60") + "</scores>";

class Board {
public:
    // serviceDown: the score service's address has nobody listening (port 1 refuses at once).
    // service: another site address than the replies' (a real service's).
    explicit Board(bool serviceDown = false, const std::string& service = {}) {
        std::vector<std::string> friendIds;
        for (const auto& [id, name] : people) {
            facebook.addUser({id, std::string(name) + " Friend", name, {}});
            friendIds.push_back(id);
        }
        facebook.addUser({"100001", "Sam Player", "Sam", friendIds});
        facebook.setLoginUser("100001");
        testsupport::HeadlessOptions options;
        options.settings = testsupport::settingsFor(facebook);
        options.settings.siteAddress = serviceDown        ? "http://127.0.0.1:1/lab/brackenfold/quillaby/"
                                       : !service.empty() ? service
                                                          : scores.site();
        h = std::make_unique<ScreenHarness>(options, ScreenHarness::Outside::Real);
        auto store = h->services().store.open();
        store.write("facebook_uid", std::string("100001"));
        platform::Records friends;
        for (const auto& id : friendIds) friends.push_back({{"uid", id}});
        store.write("facebook_friends", friends);
        store.flush();
    }

    // Signs the client in with the player's token, then opens the board.
    void open() {
        bool ready = false;
        h->main().online().facebook->initialise("284611094951223", facebook.tokenFor("100001"), [&](bool) { ready = true; });
        ASSERT_TRUE(h->until([&] { return ready; }));
        h->open(views::HighScoreView::factory(h->main()));
    }
    bool listReads(const std::string& text) {
        // Returns once the list reads so: the bound is for a busy machine.
        return h->until([&] { return h->text("highScoreContainer") == text; }, 30);
    }
    int picturesShown() {
        int shown = 0;
        for (const auto& row : rows())
            for (const auto& part : static_cast<const ui::Group&>(*row).children())
                if (auto* picture = dynamic_cast<const ui::ImageView*>(part.get()); picture && picture->loaded()) ++shown;
        return shown;
    }
    const std::vector<std::unique_ptr<ui::Component>>& rows() {
        static const std::vector<std::unique_ptr<ui::Component>> none;
        auto* container = dynamic_cast<ui::Group*>(h->driver().find("highScoreContainer"));
        if (!container || container->children().empty()) return none;
        return static_cast<const ui::Group&>(*container->children().front()).children();
    }

    FacebookServer facebook;   // first: outlive the game that talks to them
    ScoreReplies scores;
    std::unique_ptr<ScreenHarness> h;
};

TEST(ScoreBoardOnline, FriendsRowsWithNamesAndPicturesAndOnlyTheSixLowest) {
    Board b;
    b.scores.answer(fiveFriends);
    b.open();
    ASSERT_TRUE(b.listReads("Ana 7.50s Bo 20.00s Pimbo 31.25s Cy 33.00s Zarla 42.11s Di 45.00s"));
    EXPECT_EQ(b.scores.lastQuery(), (std::vector<std::string>{"1", "1", "1", "4", "100002", "100003", "100004", "100005",
                                                               "100006", "100001"}));
    EXPECT_FALSE(b.h->shown("loadingGroup"));
    ASSERT_TRUE(b.h->until([&] { return b.picturesShown() == 4; }));

    // Touchy shows the reply's values with no decimals, a half going up.
    b.h->driver().tap("touchyNutColour");
    ASSERT_TRUE(b.listReads("Ana 8 Pimbo 18 Bo 20 Zarla 25 Cy 33 Tibbleton 34"));
    EXPECT_EQ(b.scores.lastQuery()[0], "2");
}

// A reply naming thousands of users costs the Graph look-ups of the rows the board can show.
TEST(ScoreBoardOnline, AsksFacebookOnlyAboutTheUsersTheBoardCanShow) {
    Board b;
    std::string reply = "<scores>";
    for (int i = 0; i < 5000; ++i) reply += user(std::to_string(200000 + i), std::to_string(5000 - i));
    b.scores.answer(reply + user("100002", "0.5") + "</scores>");
    b.open();
    ASSERT_TRUE(b.h->until([&] { return b.h->text("highScoreContainer").starts_with("Ana 0.50s"); }, 5));
    int rowsAsked = 0;
    for (const auto& request : b.facebook.requests())
        rowsAsked += request.path.find("fields=first_name") != std::string::npos;
    EXPECT_LE(rowsAsked, views::HighScoreView::maxRows);
}

// A friend list far longer than one query may list, with ids no uid can be among them, against
// the real service and its limits: those ids are left out, the rest asked for in pieces the
// service takes, and the board shows the scores every piece brought, the first to the last.
TEST(ScoreBoardOnline, AsksForAHugeFriendListInPiecesTheServiceTakes) {
    testsupport::TempDir dir;
    testsupport::ChildProcess service({std::string(QUILLABY_BINARY_DIR) + "/quillaby-scores", "--listen", "127.0.0.1:0",
                                       "--db", "sqlite:" + dir.file("scores.sqlite"), "--trust-uids", "--verify", "off",
                                       "--access-log", "off"},
                                      dir.file("service.log"));
    const auto listening = service.waitFor("listening on 127.0.0.1:", 20);
    ASSERT_TRUE(listening) << service.output();
    const int port = std::stoi(*listening);
    httplib::Client scores("127.0.0.1", port);
    for (const auto& [uid, value] : {std::pair{"300001", "9.25"}, std::pair{"329998", "3.5"}, std::pair{"100001", "12"}}) {
        const auto stored = scores.Post("/lab/brackenfold/quillaby/zindleSub.php",
                                        std::string("uid=") + uid + "&nut=1&lvl=1&val=" + value, "application/x-www-form-urlencoded");
        ASSERT_TRUE(stored && stored->status == 200);
    }
    Board b(false, "http://127.0.0.1:" + std::to_string(port) + "/lab/brackenfold/quillaby/");
    b.facebook.addUser({"300001", "Vi Friend", "Vi", {}});
    b.facebook.addUser({"329998", "Zed Friend", "Zed", {}});
    platform::Records friends;
    friends.push_back({{"uid", std::string(5000, '7')}});   // too long for a uid
    friends.push_back({{"uid", "12ab"}});
    friends.push_back({{"name", "no uid at all"}});
    for (int i = 0; i < 30'000; ++i) friends.push_back({{"uid", std::to_string(300000 + i)}});
    {
        auto store = b.h->services().store.open();
        store.write("facebook_friends", friends);
        store.flush();
    }
    b.open();
    ASSERT_TRUE(b.listReads("Zed 3.50s Vi 9.25s Sam 12.00s Pimbo 31.25s Zarla 42.11s Tibbleton 57.97s"));
    const auto metrics = scores.Get("/metrics");
    ASSERT_TRUE(metrics);
    // 30,000 friends, 999 a query beside the player's own id.
    EXPECT_NE(metrics->body.find("quillaby_scores_requests_total{endpoint=\"query\",status=\"200\"} 31\n"), std::string::npos)
        << metrics->body.substr(0, 2000);
}

// A name is drawn as plain text of a bounded length, cut to the row: no line breaks, escapes or
// direction marks from whoever typed it.
TEST(ScoreBoardOnline, StrangeNamesAreCleanedAndCutToTheRow) {
    Board b;
    std::string name = "Ana\n\x1b[2J\xe2\x80\xae";
    while (name.size() < 100'000) name += "Anastasia ";
    b.facebook.overrideReply(std::string(FacebookServer::version) + "/100002", 200,
                             nlohmann::json{{"first_name", name}, {"id", "100002"}}.dump());
    b.scores.answer("<scores>" + user("100002", "7.5") + "</scores>");
    b.open();
    ASSERT_TRUE(b.h->until([&] { return b.h->text("highScoreContainer").starts_with("Ana [2JAnastasia"); }, 5));
    const std::string list = b.h->text("highScoreContainer");
    EXPECT_LT(list.size(), 200u) << list;
    EXPECT_EQ(list.find_first_of("\n\x1b"), std::string::npos);
    EXPECT_EQ(list.find("\xe2\x80\xae"), std::string::npos);
    // The name's label ends before the value's begins.
    const auto& row = static_cast<const ui::Group&>(*b.rows().front());
    std::vector<ui::RectF> labels;
    for (const auto& part : row.children())
        if (dynamic_cast<const ui::Label*>(part.get())) labels.push_back(part->getBounds());
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_LT(labels[0].x + labels[0].w, labels[1].x);
}

TEST(ScoreBoardOnline, RepliesAndAnswersThatFailLeaveOutOnlyWhatFailed) {
    const std::string version = FacebookServer::version;
    struct Case {
        const char* why;
        std::string reply;
        std::function<void(FacebookServer&)> arrange;
        const char* list;
        bool error = false;
        int status = 200;
        bool serviceDown = false;
    };
    const Case cases[] = {
        {"no users: the rivals only, no You", "<scores/>", [](FacebookServer&) {}, "Pimbo 31.25s Zarla 42.11s Tibbleton 57.97s"},
        {"broken markup", "<scores><user>", [](FacebookServer&) {}, "", true},
        {"the score service answers 500", fiveFriends, [](FacebookServer&) {}, "", true, 500},
        {"the score service cannot be reached", fiveFriends, [](FacebookServer&) {}, "", true, 200, true},
        {"a user without a matching value gets no row",
         "<scores><user><uid>100002</uid><value>7</value></user>" + user("100003", "20") + "</scores>", [](FacebookServer&) {},
         "Bo 20.00s Pimbo 31.25s Zarla 42.11s Tibbleton 57.97s"},
        {"an id that is not digits is not asked for",
         "<scores>" + user("100002/../me", "1") + user("100003", "20") + "</scores>", [](FacebookServer&) {},
         "Bo 20.00s Pimbo 31.25s Zarla 42.11s Tibbleton 57.97s"},
        {"a Graph failure leaves that friend out", fiveFriends,
         [version](FacebookServer& f) { f.overrideReply(version + "/100003", 500, "{}"); },
         "Ana 7.50s Pimbo 31.25s Cy 33.00s Zarla 42.11s Di 45.00s Tibbleton 57.97s"},
        {"a broken Graph answer leaves that friend out", fiveFriends,
         [version](FacebookServer& f) { f.overrideReply(version + "/100002", 200, R"({"first_name":7,"id":["100002"]})"); },
         "Bo 20.00s Pimbo 31.25s Cy 33.00s Zarla 42.11s Di 45.00s Tibbleton 57.97s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Board b(c.serviceDown);
        b.scores.answer(c.reply, c.status);
        c.arrange(b.facebook);
        b.open();
        if (c.error) {
            ASSERT_TRUE(b.h->until([&] { return b.h->shown("errorOccurred"); }));
            EXPECT_FALSE(b.h->shown("loadingGroup"));
            EXPECT_EQ(b.h->text("highScoreContainer"), "");
            continue;
        }
        ASSERT_TRUE(b.listReads(c.list));
        EXPECT_FALSE(b.h->shown("errorOccurred"));
        for (const auto& request : b.facebook.requests()) EXPECT_EQ(request.path.find(".."), std::string::npos);
    }
}

TEST(ScoreBoardOnline, APictureThatIsNotAnImageLeavesItsRowWithoutOne) {
    Board b;
    b.scores.answer("<scores>" + user("100002", "7.5") + "</scores>");
    b.facebook.overrideReply("/pictures/100002.png", 200, "GIF89a not really", "image/png");
    b.open();
    ASSERT_TRUE(b.listReads("Ana 7.50s Pimbo 31.25s Zarla 42.11s Tibbleton 57.97s"));
    b.h->until([] { return false; }, 0.3);
    EXPECT_EQ(b.picturesShown(), 0);
}

TEST(ScoreBoardOnline, AnEarlierLoadsLateAnswersDoNotTouchTheNewList) {
    Board b;
    b.scores.answer(fiveFriends);
    b.facebook.setDelay(std::chrono::milliseconds(400));   // every Graph answer comes late
    b.open();
    // Several late answers in a row before the first query: 3 s alone, far more on a busy machine
    // under a sanitizer, so the waits are long; what is checked is the order, not the time.
    ASSERT_TRUE(b.h->until([&] { return b.scores.count() == 1; }, 60));
    b.h->until([] { return false; }, 0.1);                  // level 1's Graph requests are under way
    b.h->driver().tap("arrowRight");
    ASSERT_TRUE(b.h->until([&] { return b.scores.count() == 2; }, 60));
    EXPECT_EQ(b.scores.lastQuery()[1], "2");
    // Level 2's list, each friend once, never level 1's.
    ASSERT_TRUE(b.listReads("Ana 7.50s Bo 20.00s Pimbo 29s Cy 33.00s Di 45.00s Zarla 46.23s"));
    b.h->until([] { return false; }, 0.6);
    EXPECT_EQ(b.h->text("highScoreContainer"), "Ana 7.50s Bo 20.00s Pimbo 29s Cy 33.00s Di 45.00s Zarla 46.23s");
}

} // namespace

namespace {

// The shipped play of a level and nut type, as it ships.
std::string shippedPlay(int level, int nut) { return testsupport::shippedReplay(level, nut).toText(); }

std::string markOf(ScreenHarness& h, const std::string& place) {
    auto* mark = dynamic_cast<ui::Picture*>(h.driver().find("watchMark" + place));
    return mark && h.shown("watchMark" + place) ? mark->getSource() : "none";
}

} // namespace

// Friends' rows carry the mark and press to fetch their play, on a later turn: a play shows on the
// watch screen; a missing (404), broken or misplaced one turns the row to the "can't watch" look and
// nothing else changes; a failed fetch says so and leaves the row to be pressed again.
TEST(ScoreBoardOnline, AFriendsRowFetchesItsPlayToWatchOrShowsThereIsNone) {
    Board b;
    b.scores.answer(fiveFriends);
    b.scores.keepReplay("100003 1 1", 200, "quillaby-replay 2 level 1 nut 1 junk");
    b.scores.keepReplay("100004 1 1", 200, shippedPlay(2, 1));
    b.scores.keepReplay("100005 1 1", 500, "");
    b.open();
    const std::string list = "Ana 7.50s Bo 20.00s Pimbo 31.25s Cy 33.00s Zarla 42.11s Di 45.00s";
    ASSERT_TRUE(b.listReads(list));
    for (const char* place : {"1", "2", "4", "6"}) EXPECT_EQ(markOf(*b.h, place), "images/watchMark") << place;
    for (const char* place : {"3", "5"}) EXPECT_EQ(markOf(*b.h, place), "none") << "a rival's row has no play";

    // Ana: none kept (404); Bo: broken; Cy: another level's play.
    for (const char* place : {"1", "2", "4"}) {
        SCOPED_TRACE(place);
        const int asked = b.scores.replayCount();
        ASSERT_TRUE(b.h->driver().tap(std::string("watchRow") + place));
        EXPECT_EQ(b.h->screen(), "HighScoreView") << "the board answers at once";
        ASSERT_TRUE(b.h->until([&] { return markOf(*b.h, place) == "images/watchMarkNone"; }));
        EXPECT_EQ(b.scores.replayCount(), asked + 1);
        EXPECT_FALSE(b.h->enabled(std::string("watchRow") + place));
        EXPECT_EQ(b.h->text("highScoreContainer"), list);
        EXPECT_FALSE(b.h->shown("watchFailed"));
    }

    // Di: the fetch fails, and works once the service has the play.
    ASSERT_TRUE(b.h->driver().tap("watchRow6"));
    ASSERT_TRUE(b.h->until([&] { return b.h->shown("watchFailed"); }));
    EXPECT_EQ(markOf(*b.h, "6"), "images/watchMark");
    EXPECT_TRUE(b.h->enabled("watchRow6"));
    EXPECT_EQ(b.h->text("highScoreContainer"), list);
    b.scores.keepReplay("100005 1 1", 200, shippedPlay(1, 1));
    ASSERT_TRUE(b.h->driver().tap("watchRow6"));
    ASSERT_TRUE(b.h->until([&] { return b.h->screen() == "WatchView"; }));
    b.h->settle();
    EXPECT_EQ(b.h->text("labelWatchTitle"), "Di's best");
    EXPECT_EQ(b.h->text("labelWatchPlay"), "Level 1 - Normal Nut");
    b.h->driver().back();   // pauses
    b.h->driver().back();   // leaves
    b.h->settle();
    EXPECT_EQ(b.h->screen(), "HighScoreView");
}
