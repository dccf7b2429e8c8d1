// The player's place on the score board: the real Main against a real quillaby-scores on loopback,
// the stand-in for Facebook for reachability; and the line's text.
#include "platform/Services.h"
#include "support/ChildProcess.h"
#include "support/FacebookServer.h"
#include "support/ScreenHarness.h"
#include "views/HighScoreView.h"
#include "views/Records.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace {

using testsupport::FacebookServer;
using testsupport::ScreenHarness;

constexpr const char* site = "/lab/brackenfold/quillaby/";

TEST(PlaceText, CountsInWordsAndGroupsThousands) {
    struct Case {
        std::uint64_t place, of;
        const char* text;
    };
    const Case cases[] = {
        {1, 1, "1st of 1"},         {2, 5, "2nd of 5"},           {3, 5, "3rd of 5"},
        {4, 5, "4th of 5"},         {11, 20, "11th of 20"},       {12, 20, "12th of 20"},
        {13, 20, "13th of 20"},     {21, 40, "21st of 40"},       {111, 200, "111th of 200"},
        {1234, 56789, "1,234th of 56,789"}, {1'000'002, 1'000'002, "1,000,002nd of 1,000,002"},
    };
    for (const auto& c : cases) EXPECT_EQ(views::placeText(c.place, c.of), c.text) << c.place;
}

class BoardPlace : public ::testing::Test {
protected:
    void SetUp() override {
        facebook.addUser({"100001", "Sam Player", "Sam", {}});
        service = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{std::string(QUILLABY_BINARY_DIR) + "/quillaby-scores", "--listen", "127.0.0.1:0", "--db",
                                     "sqlite:" + dir.file("scores.sqlite"), "--trust-uids", "--verify", "off",
                                     "--access-log", "off"},
            dir.file("service.log"));
        const auto listening = service->waitFor("listening on 127.0.0.1:", 20);
        ASSERT_TRUE(listening) << service->output();
        const int port = std::stoi(*listening);
        scores = std::make_unique<httplib::Client>("127.0.0.1", port);
        testsupport::HeadlessOptions options;
        options.settings = testsupport::settingsFor(facebook);
        options.settings.siteAddress = "http://127.0.0.1:" + std::to_string(port) + site;
        h = std::make_unique<ScreenHarness>(options, ScreenHarness::Outside::Real);
        auto store = h->services().store.open();
        store.write("facebook_uid", std::string("100001"));
        store.flush();
        // The runtime makes its HTTP service on its second turn, as after the first frame.
        ASSERT_TRUE(h->until([&] { return h->services().http != nullptr; }));
    }
    void submit(const std::string& uid, int nutType, const std::string& value) {
        const auto result = scores->Post((std::string(site) + "zindleSub.php").c_str(),
                                         "uid=" + uid + "&nut=" + std::to_string(nutType) + "&lvl=1&val=" + value,
                                         "application/x-www-form-urlencoded");
        ASSERT_TRUE(result && result->status == 200);
    }
    bool placeReads(const std::string& text) {
        return h->until([&] { return h->shown("labelPlace") && h->text("labelPlace") == text; });
    }

    FacebookServer facebook;   // first: outlive the game that talks to them
    testsupport::TempDir dir;
    std::unique_ptr<testsupport::ChildProcess> service;
    std::unique_ptr<httplib::Client> scores;
    std::unique_ptr<ScreenHarness> h;
};

TEST_F(BoardPlace, ShowsThePlayersOwnPlaceWithTiesAndHidesItWithoutOne) {
    for (const auto& [uid, value] : std::vector<std::pair<std::string, std::string>>{
             {"7", "29"}, {"8", "30.4"}, {"9", "45"}, {"10", "50"}, {"100001", "30.4"}})
        submit(uid, 1, value);
    h->open(views::HighScoreView::factory(h->main()));
    ASSERT_TRUE(placeReads("2nd of 5"));   // beside another 30.4: ties share the place
    EXPECT_FALSE(h->shown("labelSendStatus"));
    // Nothing of the other players is on the line, and the list still shows friends only.
    for (const char* other : {"7", "8", "9", "10", "29", "45"}) EXPECT_EQ(h->text("labelPlace").find(other), std::string::npos);

    // No score of the player for Touchy: no place.
    h->driver().tap("touchyNutColour");
    h->wait(300);
    EXPECT_FALSE(h->shown("labelPlace"));

    // A better score moves the player up on the next load.
    submit("100001", 1, "12");
    h->driver().tap("normalNutColour");
    ASSERT_TRUE(placeReads("1st of 5"));

    // The service gone: the line is hidden.
    service->terminate();
    service->wait(20);
    h->driver().tap("arrowRight");
    h->driver().tap("arrowLeft");
    h->wait(1000);
    EXPECT_FALSE(h->shown("labelPlace"));
}

TEST_F(BoardPlace, AKeptScoreSaysItWillBeSentInsteadOfAPlace) {
    submit("100001", 1, "40");
    service->terminate();
    service->wait(20);
    h->main().online().submitScore({"100001", 1, 1, 3000, {}});
    h->wait(100);
    ASSERT_TRUE(h->until([&] { h->wait(100); return h->main().scoreOutbox().waiting("100001", 1, 1); }));
    h->open(views::HighScoreView::factory(h->main()));
    EXPECT_TRUE(h->shown("labelSendStatus"));
    EXPECT_EQ(h->text("labelSendStatus"), "will be sent when online");
    h->wait(500);
    EXPECT_FALSE(h->shown("labelPlace"));
    h->driver().tap("bombNutColour");   // another pair: nothing kept for it
    EXPECT_FALSE(h->shown("labelSendStatus"));
}

} // namespace
