// The online game end to end: the headless game, the stand-in for Facebook and a real
// quillaby-scores (SQLite, its token check pointed at the stand-in's Graph), with the service's
// default options otherwise. A player signs in, finishes level 1 by a replay, the score reaches
// the service with its replay (and forged ones do not), a friend's score is there too, the score board shows both
// by first name with pictures beside the rivals, the friend's play is watched from its row, the
// score is shared, and the player signs out.
#include "platform/Services.h"
#include "play/PlayVersion.h"
#include "play/Replay.h"
#include "support/ChildProcess.h"
#include "support/FacebookServer.h"
#include "support/ScreenHarness.h"
#include "support/ShippedReplays.h"
#include "ui/Group.h"
#include "ui/ImageView.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace {

using testsupport::FacebookServer;
using testsupport::ScreenHarness;

constexpr const char* site = "/lab/brackenfold/quillaby/";

// The service's answer to a query for one level and nut type, as the game would send it.
std::string bestScores(httplib::Client& service, const std::vector<std::string>& uids) {
    std::string body = "data%5B%5D=1&data%5B%5D=1&data%5B%5D=1&data%5B%5D=4";
    for (const auto& uid : uids) body += "&data%5B%5D=" + uid;
    const auto result = service.Post((std::string(site) + "zindleGet.php").c_str(), body, "application/x-www-form-urlencoded");
    return result && result->status == 200 ? result->body : std::string("(no answer)");
}

int submit(httplib::Client& service, const std::string& uid, const std::string& value, const std::string& token,
           const std::string& replay = {}) {
    std::string body = "uid=" + uid + "&nut=1&lvl=1&val=" + value;
    if (!token.empty()) body += "&token=" + token;
    if (!replay.empty()) body += "&replay=" + httplib::detail::encode_query_param(replay);
    const auto result = service.Post((std::string(site) + "zindleSub.php").c_str(), body, "application/x-www-form-urlencoded");
    return result ? result->status : 0;
}

TEST(OnlineEndToEnd, SignInPlayScoreTheFriendsBoardShareAndSignOut) {
    FacebookServer facebook;
    facebook.addUser({"100001", "Sam Player", "Sam", {"100002"}});
    facebook.addUser({"100002", "Ana Friend", "Ana", {"100001"}});
    facebook.setLoginUser("100001");
    facebook.setCodeTiming(1, 600);

    testsupport::TempDir dir;
    testsupport::ChildProcess service({std::string(QUILLABY_BINARY_DIR) + "/quillaby-scores", "--listen", "127.0.0.1:0",
                                       "--db", "sqlite:" + dir.file("scores.sqlite"), "--graph-address",
                                       facebook.graphAddress(), "--access-log", "off"},
                                      dir.file("service.log"));
    const auto listening = service.waitFor("listening on 127.0.0.1:", 20);
    ASSERT_TRUE(listening) << service.output();
    const int port = std::stoi(*listening);
    httplib::Client scores("127.0.0.1", port);

    testsupport::HeadlessOptions options;
    options.settings = testsupport::settingsFor(facebook);
    options.settings.siteAddress = "http://127.0.0.1:" + std::to_string(port) + site;
    ScreenHarness h(options, ScreenHarness::Outside::Real);

    // From the launch picture to the sign-in screen's connect button, then the device login.
    ASSERT_TRUE(h.until([&] { return h.screen() == "LoginView" && h.state() == "connect"; }, 30));
    h.driver().tap("connectButton");
    ASSERT_TRUE(h.until([&] { return h.driver().find("userCode") && !h.text("userCode").empty(); }));
    httplib::Client page("127.0.0.1", std::stoi(facebook.address().substr(facebook.address().rfind(':') + 1)));
    ASSERT_TRUE(page.Post("/device", httplib::Params{{"user_code", h.text("userCode")}, {"decision", "approve"}}));
    ASSERT_TRUE(h.until([&] { return h.screen() == "MenuView"; }));
    h.settle();
    EXPECT_EQ(h.driver().readStore("facebook_uid"), "\"100001\"");

    // Level 1 with the Normal nut, played by its replay: 30.4 s.
    h.tapAndSettle("playButton");
    h.driver().tap("playButton");
    const play::Replay replay = testsupport::shippedReplay(1, 1);
    ASSERT_TRUE(h.driver().play(replay)) << h.driver().error();
    EXPECT_EQ(h.state(), "complete");
    ASSERT_TRUE(h.until([&] { return bestScores(scores, {"100001"}).find("<value>30.4</value>") != std::string::npos; }))
        << bestScores(scores, {"100001"}) << service.output();

    // A score under the player's id without the player's token is refused and changes nothing.
    EXPECT_EQ(submit(scores, "100001", "1", facebook.tokenFor("100002")), 403);
    EXPECT_GE(submit(scores, "100001", "1", ""), 400);
    EXPECT_GE(submit(scores, "100001", "1", "forged"), 400);
    EXPECT_NE(bestScores(scores, {"100001"}).find("<value>30.4</value>"), std::string::npos);
    // The friend's own score, with the friend's own token and the play that earned it (the same
    // play as the player's, as the service checks that the play happened).
    play::Replay friendsPlay = replay;
    friendsPlay.playVersion = play::playVersion();
    friendsPlay.end = 971;   // the update on which the replay's play ends (level1-nut1.outcome)
    EXPECT_EQ(submit(scores, "100002", "30.4", facebook.tokenFor("100002"), friendsPlay.toText()), 200) << service.output();

    // Sharing the finished level.
    h.driver().tap("buttonShareScore");
    EXPECT_EQ(h.text("labelScoreStatus"), "Sharing Score");
    ASSERT_TRUE(h.until([&] { return h.text("labelScoreStatus") == "Score Shared"; }));
    ASSERT_EQ(facebook.feedPosts().size(), 1u);
    EXPECT_EQ(facebook.feedPosts()[0].at("description"),
              "I got a score of 30.4 seconds on Level 1 with the Normal Nut on Quillaby. Can you beat it?");

    // The score board: the player and the friend by first name, with pictures, among the rivals.
    h.tapAndSettle("continueButton");
    h.driver().back();
    h.settle();
    ASSERT_EQ(h.screen(), "MenuView");
    h.tapAndSettle("highScoresButton");
    // Equal scores may come in either order.
    ASSERT_TRUE(h.until([&] {
        const std::string list = h.text("highScoreContainer");
        return list == "Ana 30.40s Sam 30.40s Pimbo 31.25s Zarla 42.11s Tibbleton 57.97s" ||
               list == "Sam 30.40s Ana 30.40s Pimbo 31.25s Zarla 42.11s Tibbleton 57.97s";
    })) << h.text("highScoreContainer");
    const auto pictures = [&] {
        int loaded = 0;
        auto* container = dynamic_cast<ui::Group*>(h.driver().find("highScoreContainer"));
        for (const auto& list : container->children())
            for (const auto& row : static_cast<const ui::Group&>(*list).children())
                for (const auto& part : static_cast<const ui::Group&>(*row).children())
                    if (auto* picture = dynamic_cast<const ui::ImageView*>(part.get()); picture && picture->loaded()) ++loaded;
        return loaded;
    };
    EXPECT_TRUE(h.until([&] { return pictures() == 2; }));

    // The friend's row has a play behind it: the service serves it, and it is watched to its end.
    const std::string anaRow = h.text("highScoreContainer").starts_with("Ana") ? "watchRow1" : "watchRow2";
    h.driver().tap(anaRow);
    ASSERT_TRUE(h.until([&] { return h.screen() == "WatchView"; })) << service.output();
    h.settle();
    EXPECT_EQ(h.text("labelWatchTitle"), "Ana's best");
    h.driver().tap("fastForwardButton");
    ASSERT_TRUE(h.until([&] { return h.state() == "ended"; }, 60));
    EXPECT_EQ(h.text("labelWatchEnd"), "Finished in 30.40 Seconds");
    h.tapAndSettle("watchBackButton");
    ASSERT_EQ(h.screen(), "HighScoreView");

    // Signing out forgets the session, the token and the four keys.
    h.driver().back();
    h.settle();
    h.tapAndSettle("optionsButton");
    EXPECT_EQ(h.text("labelState"), "Logged in as Sam");
    h.driver().tap("loginButton");
    ASSERT_TRUE(h.until([&] { return h.text("labelState") == "Logged out of Facebook"; }));
    for (const char* key : {"facebook_name", "facebook_firstname", "facebook_uid", "facebook_friends"}) {
        EXPECT_EQ(h.driver().readStore(key), "absent") << key;
    }
    EXPECT_FALSE(h.services().credentials.read());
    EXPECT_FALSE(h.main().online().facebook->hasSession());

    // The token never travelled in an address.
    const std::string token = facebook.tokenFor("100001");
    for (const auto& request : facebook.requests()) EXPECT_EQ(request.path.find(token), std::string::npos) << request.path;
}

} // namespace
