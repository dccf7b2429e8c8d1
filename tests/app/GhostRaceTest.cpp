// Racing a ghost from the level select: the replay kept with the player's own record, a friend's
// best from a loopback score service, and what the results panel says about the race.
#include "app/Main.h"
#include "platform/Services.h"
#include "play/Game.h"
#include "play/Ghost.h"
#include "play/SilentSounds.h"
#include "support/Headless.h"
#include "support/ScreenHarness.h"
#include "support/ShippedReplays.h"
#include "views/GameView.h"
#include "views/GhostNut.h"
#include "views/Records.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

namespace {

using testsupport::ScreenHarness;

// The score service's replay path: a friend's answer by uid, the queries it was asked.
class ReplayService {
public:
    ReplayService() {
        server.Get("/lab/brackenfold/quillaby/replay", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            asked.push_back(request.get_param_value("uid") + " " + request.get_param_value("nut") + " " +
                            request.get_param_value("lvl"));
            const auto found = answers.find(request.get_param_value("uid"));
            if (found == answers.end()) {
                response.status = 404;
                return;
            }
            response.status = found->second.first;
            response.set_content(found->second.second, "text/plain");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~ReplayService() {
        server.stop();
        thread.join();
    }
    std::string site() const { return "http://127.0.0.1:" + std::to_string(port) + "/lab/brackenfold/quillaby/"; }
    void answer(const std::string& uid, int status, std::string body) {
        std::lock_guard lock(mutex);
        answers[uid] = {status, std::move(body)};
    }
    std::vector<std::string> queries() {
        std::lock_guard lock(mutex);
        return asked;
    }

private:
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::map<std::string, std::pair<int, std::string>> answers;
    std::vector<std::string> asked;
};

// From the level select's race button to the raced play's end, played with `input`.
void raceWith(ScreenHarness& h, const std::string& button, const play::Replay& input) {
    h.tapAndSettle(button);
    ASSERT_EQ(h.screen(), "GameView");
    ASSERT_TRUE(h.driver().play(input)) << h.driver().error();
}

} // namespace

TEST(GhostRace, TheOwnRecordsPlayIsRacedWhereItIsKept) {
    ScreenHarness h({}, ScreenHarness::Outside::Real);
    const play::Replay normal = testsupport::shippedReplay(1, 1);
    h.setRecord(1, 1, 30.4);
    h.setRecord(1, 2, 12);
    {
        auto store = h.services().store.open();
        views::writeRecordReplay(store, 1, 1, normal);
        store.write(views::recordReplayKey(1, 3), std::string("quillaby-replay 2 level 1 nut 3 broken"));
        store.flush();
    }
    h.openLevelSelect();
    // Bomb (the newest pair) keeps a broken play, Touchy none: neither can be raced.
    EXPECT_FALSE(h.enabled("raceBestButton"));
    h.tapAndSettle("touchyNutS");
    EXPECT_FALSE(h.enabled("raceBestButton"));
    EXPECT_FALSE(h.shown("raceFriendButton"));   // not signed in
    h.tapAndSettle("normalNutS");
    ASSERT_TRUE(h.enabled("raceBestButton"));

    raceWith(h, "raceBestButton", normal);
    EXPECT_EQ(h.state(), "complete");
    EXPECT_EQ(h.text("labelRace"), "Neck and neck with the ghost!");
}

TEST(GhostRace, AFriendsBestIsOfferedOnceItHasArrived) {
    ReplayService service;
    const play::Replay friends = testsupport::shippedReplay(1, 1);
    service.answer("100002", 404, "");
    service.answer("100003", 200, friends.toText());
    service.answer("100004", 200, "not a replay");
    service.answer("100005", 500, friends.toText());
    service.answer("100006", 200, testsupport::shippedReplay(2, 1).toText());   // another level's play
    testsupport::HeadlessOptions options;
    options.settings.siteAddress = service.site();
    ScreenHarness h(options, ScreenHarness::Outside::Real);
    {
        auto store = h.services().store.open();
        store.write("facebook_uid", std::string("100001"));
        platform::Records list;
        for (const char* uid : {"100002", "100003", "100004", "100005", "100006", "12; DROP"}) list.push_back({{"uid", uid}});
        store.write("facebook_friends", list);
        store.flush();
    }
    h.openLevelSelect();
    // The screen answers at once; the friend's play comes on a later turn.
    EXPECT_FALSE(h.shown("raceFriendButton"));
    ASSERT_TRUE(h.until([&] { return h.shown("raceFriendButton"); }));
    EXPECT_FALSE(h.enabled("raceBestButton"));
    // Only ids of digits are asked about, each once, for the shown level and nut type. The button
    // shows with the first play that arrives, while the other questions may still be on their way.
    ASSERT_TRUE(h.until([&] { return service.queries().size() >= 5; }));
    auto queries = service.queries();
    std::sort(queries.begin(), queries.end());
    EXPECT_EQ(queries, (std::vector<std::string>{"100002 1 1", "100003 1 1", "100004 1 1", "100005 1 1", "100006 1 1"}));

    // A slower play of the player's own against the friend's.
    raceWith(h, "raceFriendButton", testsupport::shippedReplay(1, 1));
    EXPECT_EQ(h.text("labelRace"), "Neck and neck with the ghost!");
}

// A play this build cannot race is not raced: one of another play version says so when its
// button is pressed (the player's own kept play or a friend's), one whose end line lies past the
// longest play is not offered at all.
TEST(GhostRace, PlaysOfAnotherVersionSaySoAndOnesPastTheLongestPlayAreLeftOut) {
    ReplayService service;
    play::Replay otherVersion = testsupport::shippedReplay(1, 1);
    otherVersion.playVersion = "0123456789abcdef";
    play::Replay endless = testsupport::shippedReplay(1, 1);
    endless.end = 1000000000;
    service.answer("100003", 200, endless.toText());
    testsupport::HeadlessOptions options;
    options.settings.siteAddress = service.site();
    ScreenHarness h(options, ScreenHarness::Outside::Real);
    h.setRecord(1, 1, 30.4);
    {
        auto store = h.services().store.open();
        views::writeRecordReplay(store, 1, 1, otherVersion);
        store.write("facebook_uid", std::string("100001"));
        store.write("facebook_friends", platform::Records{{{"uid", "100003"}}, {{"uid", "100004"}}});
        store.flush();
    }
    h.openLevelSelect();
    h.tapAndSettle("normalNutS");
    const auto normalAsked = [&] {
        const auto queries = service.queries();
        return std::count_if(queries.begin(), queries.end(), [](const std::string& q) { return q.ends_with(" 1 1"); });
    };
    ASSERT_TRUE(h.until([&] { return normalAsked() == 2; }));
    h.driver().turn(10);
    EXPECT_FALSE(h.shown("raceFriendButton")) << "a play past the longest play is not offered";
    EXPECT_FALSE(h.shown("otherVersionMessage"));
    ASSERT_TRUE(h.enabled("raceBestButton"));
    h.tapAndSettle("raceBestButton");
    EXPECT_EQ(h.screen(), "LevelSelectView");
    EXPECT_TRUE(h.shown("otherVersionMessage"));
    EXPECT_EQ(h.text("otherVersionMessage"), views::otherVersionText);

    // A friend's play of another version, on another visit of the screen.
    service.answer("100004", 200, otherVersion.toText());
    h.openLevelSelect();
    h.tapAndSettle("normalNutS");
    ASSERT_TRUE(h.until([&] { return h.shown("raceFriendButton"); }));
    EXPECT_FALSE(h.shown("otherVersionMessage"));
    h.tapAndSettle("raceFriendButton");
    EXPECT_EQ(h.screen(), "LevelSelectView");
    EXPECT_TRUE(h.shown("otherVersionMessage"));
}

TEST(GhostRace, TheResultsSayWhoWonAndByHowMuch) {
    using play::Score;
    const auto won = [](Score score) { return play::Ghost::Finish{true, score, 900}; };
    const play::Ghost::Finish broke{false, {}, 400};
    struct Case {
        std::optional<Score> player;
        std::optional<play::Ghost::Finish> ghost;
        int nut;
        const char* line;
    };
    const Case cases[] = {
        {Score::fromHundredths(2976), won(Score::fromHundredths(3100)), 1, "You beat the ghost by 1.24 seconds!"},
        {Score::fromHundredths(3200), won(Score::fromHundredths(3100)), 3, "The ghost won by 1.00 seconds"},
        {Score::fromHundredths(3105), won(Score::fromHundredths(3100)), 1, "The ghost won by 0.05 seconds"},
        {Score::fromTouches(11), won(Score::fromTouches(12)), 2, "You beat the ghost by 1 touch!"},
        {Score::fromTouches(15), won(Score::fromTouches(12)), 2, "The ghost won by 3 touches"},
        {Score::fromTouches(12), won(Score::fromTouches(12)), 2, "Neck and neck with the ghost!"},
        {Score::fromHundredths(4000), broke, 1, "The ghost never made it: you win the race!"},
        {std::nullopt, won(Score::fromHundredths(3100)), 3, "The ghost made it to the goal this time"},
        {std::nullopt, broke, 2, "Neither of you made it to the goal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(views::GameView::raceLine(c.player, c.ghost, c.nut), c.line);
    }
}

// Racing level 1's recorded play with hands off: the player's nut stays up at the start while the
// ghost's goes on down, so the ghost is marked at the stage's edge; when the ghost reaches the
// goal the race says so, for a few seconds.
TEST(GhostRace, AGhostOffTheStageIsMarkedAndItsFinishIsSaid) {
    testsupport::HeadlessRuntime runtime;
    platform::ManualClock clock;
    play::SilentSounds sounds;
    const play::Replay recorded = testsupport::shippedReplay(1, 1);
    play::Game game(play::GameSetup{.clock = clock, .graphics = runtime.services().graphics, .sounds = sounds,
                                    .dpi = recorded.dpi, .stageWidth = recorded.stageWidth,
                                    .stageHeight = recorded.stageHeight, .seed = recorded.seed});
    game.race(std::make_unique<play::Ghost>(recorded));
    views::GhostNut ghostNut;
    bool marked = false;
    std::int64_t saidFrom = -1, saidTo = -1;
    std::string said;
    for (int update = 0; update < 1400; ++update) {
        clock.advanceUpdates();
        game.update();
        ghostNut.draw(runtime.services().graphics, game);
        marked = marked || ghostNut.marked();
        EXPECT_FALSE(ghostNut.marked() && ghostNut.shown()) << "marked or drawn, never both";
        if (!ghostNut.saying().empty()) {
            if (saidFrom < 0) saidFrom = game.engine().updateNumber();
            saidTo = game.engine().updateNumber();
            said = ghostNut.saying();
        }
    }
    ASSERT_TRUE(game.ghost()->finish() && game.ghost()->finish()->won);
    EXPECT_TRUE(marked);
    EXPECT_EQ(said, "Ghost home: " + views::twoDecimals(game.ghost()->finish()->score) + " s");
    EXPECT_EQ(saidFrom, game.ghost()->finish()->update);
    EXPECT_EQ(saidTo - saidFrom + 1, views::GhostNut::finishUpdates);
}
