// A player's records follow the player from device to device, and a score made while the score
// service cannot be reached is kept until it can: data folders for one uid, the headless game,
// the stand-in for Facebook and a real quillaby-scores (SQLite, its token check pointed at the
// stand-in's Graph, replays verified where they come and kept with their scores).
#include "online/ScoreOutbox.h"
#include "play/Replay.h"
#include "support/ChildProcess.h"
#include "support/FacebookServer.h"
#include "support/ScreenHarness.h"
#include "support/ShippedReplays.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>

namespace {

using testsupport::FacebookServer;
using testsupport::ScreenHarness;

constexpr const char* site = "/lab/brackenfold/quillaby/";

// The service's best of uid on level 1 with nutType, in its shortest form, or "none".
std::string serviceBest(httplib::Client& service, const std::string& uid, int nutType) {
    const std::string body = "data%5B%5D=" + std::to_string(nutType) + "&data%5B%5D=1&data%5B%5D=1&data%5B%5D=4&data%5B%5D=" + uid;
    const auto result = service.Post((std::string(site) + "zindleGet.php").c_str(), body, "application/x-www-form-urlencoded");
    if (!result || result->status != 200) return "(no answer)";
    const auto start = result->body.find("<value>");
    return start == std::string::npos ? "none" : result->body.substr(start + 7, result->body.find("</value>") - start - 7);
}

class RecordsFollow : public ::testing::Test {
protected:
    void SetUp() override {
        facebook.addUser({"100001", "Sam Player", "Sam", {}});
        facebook.setLoginUser("100001");
        facebook.setCodeTiming(1, 600);
        startService("0");
    }
    // On port "0" (a free one, remembered), or again on the one it had.
    void startService(const std::string& onPort) {
        service = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{std::string(QUILLABY_BINARY_DIR) + "/quillaby-scores", "--listen", "127.0.0.1:" + onPort,
                                     "--db", "sqlite:" + dir.file("scores.sqlite"), "--graph-address", facebook.graphAddress(),
                                     "--access-log", dir.file("access.log"), "--verify", "advisory"},
            dir.file("service.log"));
        const auto listening = service->waitFor("listening on 127.0.0.1:", 20);
        ASSERT_TRUE(listening) << service->output();
        port = std::stoi(*listening);
    }
    void stopService() {
        service->terminate();
        service->wait(20);
        service.reset();
    }
    // The submissions the service answered 200, from its access log.
    int storedSubmissions() {
        std::ifstream log(dir.file("access.log"));
        int count = 0;
        for (std::string line; std::getline(log, line);)
            if (line.find("zindleSub.php\" 200") != std::string::npos) ++count;
        return count;
    }
    void playLevelOne(ScreenHarness& h) {
        h.settle();
        h.tapAndSettle("playButton");
        h.driver().tap("playButton");
        ASSERT_TRUE(h.driver().play(testsupport::shippedReplay(1, 1))) << h.driver().error();
        ASSERT_EQ(h.state(), "complete");
    }

    testsupport::HeadlessOptions device(const std::string& dataDir) {
        testsupport::HeadlessOptions options;
        options.settings = testsupport::settingsFor(facebook);
        options.settings.siteAddress = "http://127.0.0.1:" + std::to_string(port) + site;
        options.dataDir = dataDir;
        return options;
    }

    // From the launch picture through the device login to the menu; before it signs in, the
    // device's records are set as given (level 1, by nut type).
    void signIn(ScreenHarness& h, const std::vector<std::pair<int, double>>& recordsBefore) {
        ASSERT_TRUE(h.until([&] { return h.screen() == "LoginView" && h.state() == "connect"; }, 30));
        for (const auto& [nutType, value] : recordsBefore) h.setRecord(1, nutType, value);
        h.driver().tap("connectButton");
        ASSERT_TRUE(h.until([&] { return h.driver().find("userCode") && !h.text("userCode").empty(); }));
        httplib::Client page("127.0.0.1", std::stoi(facebook.address().substr(facebook.address().rfind(':') + 1)));
        ASSERT_TRUE(page.Post("/device", httplib::Params{{"user_code", h.text("userCode")}, {"decision", "approve"}}));
        ASSERT_TRUE(h.until([&] { return h.screen() == "MenuView"; }));
    }
    bool mergeDone(ScreenHarness& h) {
        return h.until([&] { return !h.main().recordSync().busy(); });
    }

    FacebookServer facebook;
    testsupport::TempDir dir, firstDevice, secondDevice;
    std::unique_ptr<testsupport::ChildProcess> service;
    int port = 0;
};

TEST_F(RecordsFollow, TheBetterRecordWinsOnBothDevicesWithItsPlayAndItsUnlocks) {
    httplib::Client scores("127.0.0.1", port);
    {
        // The first device: a Touchy record made before signing in reaches the service at sign-in;
        // a Normal record is made by a real play, which the service keeps with it.
        ScreenHarness h(device(firstDevice.path()), ScreenHarness::Outside::Real);
        signIn(h, {{2, 20}});
        ASSERT_TRUE(h.until([&] { return serviceBest(scores, "100001", 2) == "20"; })) << service->output();
        playLevelOne(h);
        EXPECT_FALSE(h.shown("labelSendStatus"));
        ASSERT_TRUE(h.until([&] { return serviceBest(scores, "100001", 1) == "30.4"; })) << service->output();
    }
    {
        // The second device, a new data folder: its own worse Normal and better Touchy records.
        ScreenHarness h(device(secondDevice.path()), ScreenHarness::Outside::Real);
        signIn(h, {{1, 35}, {2, 15}});
        ASSERT_TRUE(mergeDone(h));
        EXPECT_EQ(h.record(1, 1), 30.4);   // the service's, better
        EXPECT_EQ(h.record(1, 2), 15);     // its own, better
        EXPECT_FALSE(h.record(1, 3));
        // The play behind the record it took came along.
        ASSERT_TRUE(h.until([&] { return h.driver().readStore("replay_1_1") != "absent"; }));
        EXPECT_NE(h.driver().readStore("replay_1_1").find("level 1 nut 1"), std::string::npos);
        ASSERT_TRUE(h.until([&] { return serviceBest(scores, "100001", 2) == "15"; })) << service->output();

        // Unlocks follow the records: both Touchy and Bomb on level 1 are open now.
        h.settle();
        h.tapAndSettle("playButton");
        EXPECT_EQ(h.state(), "level1");
        EXPECT_TRUE(h.shown("bombSelected"));
    }
    {
        // The first device again, at its next start, signed in by its stored token.
        ScreenHarness h(device(firstDevice.path()), ScreenHarness::Outside::Real);
        ASSERT_TRUE(h.until([&] { return h.screen() == "MenuView"; }, 30));
        ASSERT_TRUE(h.until([&] { return h.record(1, 2) == 15; }));
        EXPECT_EQ(h.record(1, 1), 30.4);
        EXPECT_NE(h.driver().readStore("replay_1_1"), "absent");   // its own play, kept
    }
}

// With the service stopped, a finished level's score is kept in the local store (with its play,
// without the token), the results say so, and it reaches the service exactly once: in the same
// run when the service is back, and after a restart of the game when it was not.
TEST_F(RecordsFollow, AScoreMadeWhileTheServiceIsDownIsStoredOnceItRunsAgain) {
    httplib::Client scores("127.0.0.1", port);
    const std::string onPort = std::to_string(port);
    {
        ScreenHarness h(device(firstDevice.path()), ScreenHarness::Outside::Real);
        signIn(h, {});
        ASSERT_TRUE(mergeDone(h));
        stopService();
        playLevelOne(h);
        ASSERT_TRUE(h.until([&] { h.wait(100); return h.shown("labelSendStatus"); }));
        EXPECT_EQ(h.text("labelSendStatus"), "will be sent when online");
        const auto kept = h.services().store.open().readRecords(online::ScoreOutbox::storeKey);
        ASSERT_TRUE(kept && kept->size() == 1);
        EXPECT_EQ(kept->front().at("val"), "30.4");
        EXPECT_TRUE(kept->front().at("replay").starts_with("quillaby-replay"));   // the play goes with it
        for (const auto& [name, value] : kept->front()) {
            EXPECT_NE(name, "token");
            EXPECT_EQ(value.find(facebook.tokenFor("100001")), std::string::npos) << name;
        }
        // The file itself never holds the token either.
        std::ifstream file(firstDevice.file("diskCache.sqlite"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(facebook.tokenFor("100001")), std::string::npos);

        startService(onPort);
        h.wait(online::ScoreOutbox::retryMs + 1000);   // the next try, on the game's own clock
        ASSERT_TRUE(h.until([&] { h.wait(100); return !h.shown("labelSendStatus"); }));
        EXPECT_EQ(serviceBest(scores, "100001", 1), "30.4");
        EXPECT_EQ(h.driver().readStore("score_outbox"), "absent");

        // A second score, the Touchy nut's, kept while the service is down again; the game ends meanwhile.
        stopService();
        h.tapAndSettle("continueButton");
        ASSERT_EQ(h.screen(), "LevelSelectView");
        h.driver().tap("playButton");
        ASSERT_TRUE(h.driver().play(testsupport::shippedReplay(1, 2))) << h.driver().error();
        ASSERT_TRUE(h.until([&] { h.wait(100); return h.shown("labelSendStatus"); }));
    }
    startService(onPort);
    ScreenHarness h(device(firstDevice.path()), ScreenHarness::Outside::Real);
    ASSERT_TRUE(h.until([&] { return h.screen() == "MenuView"; }, 30));
    ASSERT_TRUE(h.until([&] { return h.driver().readStore("score_outbox") == "absent"; }));
    EXPECT_EQ(serviceBest(scores, "100001", 2), "12");   // tests/replays/level1-nut2.outcome
    stopService();   // so that its log is whole
    EXPECT_EQ(storedSubmissions(), 2);
}

// A kept score goes only with its own player's token: another player's waits for that player, and
// never holds up the scores of the one signed in now.
TEST_F(RecordsFollow, AnotherPlayersKeptScoreWaitsForThatPlayer) {
    facebook.addUser({"100002", "Ana Friend", "Ana", {}});
    httplib::Client scores("127.0.0.1", port);
    ScreenHarness h(device(firstDevice.path()), ScreenHarness::Outside::Real);
    ASSERT_TRUE(h.until([&] { return h.services().http != nullptr; }));
    const auto signedInAs = [&](const std::string& uid) {
        auto store = h.services().store.open();
        store.write("facebook_uid", uid);
        store.flush();
        bool ready = false;
        h.main().online().facebook->initialise(h.services().settings.facebookAppId, facebook.tokenFor(uid),
                                               [&](bool) { ready = true; });
        return h.until([&] { return ready; });
    };
    ASSERT_TRUE(signedInAs("100002"));
    h.main().online().submitScore({"100001", 1, 1, 4000, {}});   // kept while another player was signed in
    h.main().online().submitScore({"100002", 1, 1, 3500, {}});
    ASSERT_TRUE(h.until([&] { h.wait(100); return serviceBest(scores, "100002", 1) == "35"; }));
    ASSERT_TRUE(h.until([&] { h.wait(100); return h.main().scoreOutbox().size() == 1; }));
    EXPECT_EQ(serviceBest(scores, "100001", 1), "none");

    // Signed in as the first player: sent at the next try (a send made while the session still
    // was the other player's is refused 403 and kept for it).
    ASSERT_TRUE(signedInAs("100001"));
    h.main().scoreOutbox().flush();
    h.wait(online::ScoreOutbox::retryMs + 1000);
    ASSERT_TRUE(h.until([&] { h.wait(100); return serviceBest(scores, "100001", 1) == "40"; })) << service->output();
    EXPECT_TRUE(h.until([&] { h.wait(100); return h.main().scoreOutbox().size() == 0; }));
}

} // namespace
