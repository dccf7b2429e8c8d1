// The real Facebook client against the loopback stand-in for Facebook, in a headless runtime on
// the manual clock: the device login and its endings, the session kept between runs, the Graph
// requests, friends in pages, pictures and the feed, and replies that are broken on purpose.
#include "online/GraphFacebookClient.h"
#include "platform/Log.h"
#include "support/FacebookServer.h"
#include "support/Headless.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

namespace {

using testsupport::FacebookServer;

// An app that does nothing, so that turning the runtime moves its clock and its requests and no
// game code runs beside the client.
struct Idle final : platform::AppDelegate {
    void update() override {}
    void draw(platform::Graphics&) override {}
};

// Keeps what the client shows the player. The tests watch code: it stays empty until the client
// calls showCode, so a filled code means that there is something to approve or refuse on the page.
struct Panel final : online::WebView {
    void showCode(const std::string& userCode, const std::string& address) override {
        code = userCode;
        verification = address;
    }
    std::string code;
    std::string verification;
};

class GraphFacebookClientTest : public ::testing::Test {
protected:
    // The order matters: the server comes first because the settings are made from it, then the
    // runtime that takes those settings, then the client that takes the runtime's services.
    GraphFacebookClientTest() {
        // Sam, 100001, has five friends, and the loop below adds the same five as users of their
        // own: i runs from 2 to 6 and gives 100002 to 100006.
        facebook.addUser({"100001", "Sam Player", "Sam", {"100002", "100003", "100004", "100005", "100006"}});
        for (int i = 2; i <= 6; ++i) facebook.addUser({"10000" + std::to_string(i), "Friend " + std::to_string(i), "F" + std::to_string(i), {}});
        // Polls one second apart and a code that lasts 600 seconds, so no test that keeps these
        // values runs into the expiry.
        facebook.setCodeTiming(1, 600);
        testsupport::HeadlessOptions options;
        options.settings = testsupport::settingsFor(facebook);
        runtime = std::make_unique<testsupport::HeadlessRuntime>(options);
        runtime->run(idle, 2);   // the runtime makes its Http after the first frame
        client = std::make_unique<online::GraphFacebookClient>(runtime->services());
        platform::setLogQuiet(true);
    }
    // The quiet flag is not part of the fixture, so it is switched back here; otherwise it would
    // stay on for tests that run later in the same process.
    ~GraphFacebookClientTest() override { platform::setLogQuiet(false); }

    // Turns the loop (1/30 s of the manual clock a turn) until done() holds; false after 10 s.
    bool runUntil(const std::function<bool()>& done) {
        // The limit is in real time because the manual clock moves only when the loop turns and
        // says nothing about how long the server has taken.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The condition is tested before the deadline and before a turn, so one that already holds
        // returns true without moving the clock.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            runtime->run(idle);
            // Gives the server real time to answer. A poll interval of one second is 30 turns,
            // which would otherwise be over in an instant, and the manual clock would run far
            // ahead of the replies.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Signs in through the device login, approved on the fake's page.
    bool signIn() {
        Panel panel;
        std::optional<bool> answer;
        // False here means that the login did not start. A login that starts and then fails is
        // reported through the callback instead.
        if (!client->loginWithWebView(panel, {"publish_stream"}, [&](bool ok) { answer = ok; })) return false;
        if (!runUntil([&] { return !panel.code.empty(); })) return false;
        approve(panel.code);
        // The && guards the dereference: when the wait runs out, answer is still empty and must
        // not be read.
        return runUntil([&] { return answer.has_value(); }) && *answer;
    }

    // Plays the player's part on the web page. ASSERT_TRUE needs a function returning void and
    // leaves just this function, so a caller goes on after a failed approval and fails at its own
    // next check.
    void approve(const std::string& userCode, const char* decision = "approve") {
        httplib::Client page("127.0.0.1", std::stoi(facebook.address().substr(facebook.address().rfind(':') + 1)));
        const auto result = page.Post("/device", httplib::Params{{"user_code", userCode}, {"decision", decision}});
        ASSERT_TRUE(result && result->status == 200);
    }

    // Members are destroyed in reverse order: the client goes before the runtime whose services it
    // was given, and the server goes last. Keep this order when adding members.
    FacebookServer facebook;
    Idle idle;
    std::unique_ptr<testsupport::HeadlessRuntime> runtime;
    std::unique_ptr<online::GraphFacebookClient> client;
};

TEST_F(GraphFacebookClientTest, DeviceLoginSignsInOnceApprovedAndKeepsTheSession) {
    Panel panel;
    std::optional<bool> answer;
    ASSERT_TRUE(client->loginWithWebView(panel, {"publish_stream"}, [&](bool ok) { answer = ok; }));
    ASSERT_TRUE(runUntil([&] { return !panel.code.empty(); }));
    EXPECT_EQ(panel.verification, facebook.address() + "/device");
    ASSERT_TRUE(runUntil([&] { return facebook.pollCount() >= 2; }));   // polls while the player has not approved
    // Two polls have gone by without an approval, and that must count as still waiting, not as a
    // refusal.
    EXPECT_FALSE(answer.has_value());
    approve(panel.code);
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);

    const auto session = client->session();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->userId, "100001");
    EXPECT_EQ(session->accessToken, facebook.tokenFor("100001"));
    const auto kept = runtime->services().credentials.read();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->token, session->accessToken);
    // 5183944 seconds is 56 seconds short of 60 days. The match is exact to the millisecond, so do
    // not turn the loop between the answer and this line. LL keeps the product, 5,183,944,000, out
    // of 32-bit arithmetic.
    EXPECT_EQ(kept->expDate.epochMs, runtime->services().wallClock.nowEpochMs() + 5183944LL * 1000);

    // The client token and the code travel in forms; the access token only in a header.
    for (const auto& request : facebook.requests()) {
        SCOPED_TRACE(request.path);
        EXPECT_EQ(request.path.find(session->accessToken), std::string::npos);
        EXPECT_EQ(request.body.find(session->accessToken), std::string::npos);
        // Requests of the device login are made before there is an access token, so they are
        // exempt from the header check, though not from the two checks above.
        if (request.path.find("/device") == std::string::npos) {
            EXPECT_EQ(request.authorization, "Bearer " + session->accessToken);
        }
    }

    // The next run finds the kept session; a sign-out forgets it.
    online::GraphFacebookClient nextRun(runtime->services());
    std::optional<bool> found;
    // The empty token leaves the client with nothing but the store to go by, and it shares that
    // store with the first client through the same services.
    nextRun.initialise("284611094951223", "", [&](bool login) { found = login; });
    ASSERT_TRUE(runUntil([&] { return found.has_value(); }));
    EXPECT_TRUE(*found);
    bool signedOut = false;
    nextRun.logout([&] { signedOut = true; }, "http://127.0.0.1:9/");
    ASSERT_TRUE(runUntil([&] { return signedOut; }));
    // Both places are checked, the client's own session and the store, since a session left in the
    // store would sign the player in again on the next run.
    EXPECT_FALSE(nextRun.hasSession());
    EXPECT_FALSE(runtime->services().credentials.read());
}

TEST_F(GraphFacebookClientTest, DeviceLoginFailsOnRefusalExpiryAndBrokenAnswers) {
    // arrange prepares the server before the login starts. refuseOnPage has a default, so cases
    // that fail without the player's doing leave it out.
    struct Case {
        const char* why;
        std::function<void(FacebookServer&)> arrange;
        bool refuseOnPage = false;
    };
    const Case cases[] = {
        {"refused on the page", [](FacebookServer&) {}, true},
        {"refused when polled", [](FacebookServer& f) { f.setLoginOutcome(FacebookServer::LoginOutcome::Refuse); }},
        {"the code expired", [](FacebookServer& f) { f.setLoginOutcome(FacebookServer::LoginOutcome::Expire); }},
        {"the code runs out on the clock", [](FacebookServer& f) { f.setCodeTiming(1, 2); }},
        {"every request fails", [](FacebookServer& f) { f.setFailing(true); }},
        {"the status is not JSON", [](FacebookServer& f) {
             // Only the status reply is replaced, so the code is still handed out and the login
             // breaks at the polling step.
             f.overrideReply(std::string(FacebookServer::version) + "/device/login_status", 200, "<html>busy</html>", "text/html");
         }},
        {"the code is not a web address", [](FacebookServer& f) {
             // Well-formed JSON with members of the right types: the file: address alone has to
             // make the login fail.
             f.overrideReply(std::string(FacebookServer::version) + "/device/login", 200,
                             R"({"code":"c","user_code":"ABCD","verification_uri":"file:///etc/passwd","expires_in":600,"interval":1})");
         }},
        {"the code's members have the wrong types", [](FacebookServer& f) {
             f.overrideReply(std::string(FacebookServer::version) + "/device/login", 200,
                             R"({"code":7,"user_code":["A"],"verification_uri":"http://x/","expires_in":"soon"})");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case has its own server, runtime and client, so neither a replaced reply nor stored
        // credentials can carry over into the next.
        FacebookServer fresh;
        fresh.addUser({"100001", "Sam Player", "Sam", {}});
        fresh.setCodeTiming(1, 600);
        // Runs after the usual timing is set so that a case can replace it: setCodeTiming(1, 2)
        // leaves a code that lasts two seconds, about 60 turns.
        c.arrange(fresh);
        testsupport::HeadlessOptions options;
        options.settings = testsupport::settingsFor(fresh);
        testsupport::HeadlessRuntime rt(options);
        rt.run(idle, 2);
        online::GraphFacebookClient fresher(rt.services());
        Panel panel;
        std::optional<bool> answer;
        // The start succeeds even where every request is going to fail, because the outcome comes
        // later through the callback.
        ASSERT_TRUE(fresher.loginWithWebView(panel, {"publish_stream"}, [&](bool ok) { answer = ok; }));
        // The same loop as runUntil, written out because that one turns the fixture's runtime and
        // this case has its own, and because the refusal has to be sent from inside it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!answer && std::chrono::steady_clock::now() < deadline) {
            if (c.refuseOnPage && !panel.code.empty()) {
                httplib::Client page("127.0.0.1", std::stoi(fresh.address().substr(fresh.address().rfind(':') + 1)));
                page.Post("/device", httplib::Params{{"user_code", panel.code}, {"decision", "refuse"}});
                // Emptying the code makes the condition above false, so the refusal is posted once
                // and not on every turn.
                panel.code.clear();
            }
            rt.run(idle);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A failed login has to answer false. Silence would leave the caller waiting, so a missing
        // answer fails the test too.
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(*answer);
        EXPECT_FALSE(fresher.hasSession());
        EXPECT_FALSE(rt.services().credentials.read());
    }
}

TEST_F(GraphFacebookClientTest, SlowDownWidensThePollIntervalAndATokenWithoutLifetimeIsNotKept) {
    facebook.setSlowDowns(1);
    facebook.setTokenLifetime(std::nullopt);
    Panel panel;
    std::optional<bool> answer;
    ASSERT_TRUE(client->loginWithWebView(panel, {"publish_stream"}, [&](bool ok) { answer = ok; }));
    ASSERT_TRUE(runUntil([&] { return facebook.pollCount() == 1; }));
    // The server counts a poll before the client has read the reply, so the new interval needs a
    // wait of its own. One second plus the five that a slow-down adds makes six.
    ASSERT_TRUE(runUntil([&] { return client->pollInterval() == 6; }));
    // The next poll waits the six seconds: none in the first five.
    runtime->run(idle, 5 * 30);
    EXPECT_EQ(facebook.pollCount(), 1);
    approve(panel.code);
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    ASSERT_TRUE(client->session());
    // Zero stands for an expiry that was not given. The session serves this run, but nothing is
    // written to the store.
    EXPECT_EQ(client->session()->expiresEpochMs, 0);
    EXPECT_FALSE(runtime->services().credentials.read());
}

TEST_F(GraphFacebookClientTest, CancellingStopsThePollingWithoutAnAnswer) {
    Panel panel;
    bool answered = false;
    ASSERT_TRUE(client->loginWithWebView(panel, {}, [&](bool) { answered = true; }));
    ASSERT_TRUE(runUntil([&] { return !panel.code.empty(); }));
    client->cancelLogin();
    // Counted after the cancel, so that the comparison at the end covers just what happens from
    // here on.
    const int polls = facebook.pollCount();
    // The approval makes the test sharp: a poll that still went out would now succeed and set
    // answered.
    approve(panel.code);
    for (int turn = 0; turn < 90; ++turn) {   // three intervals, in real time as well
        runtime->run(idle);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_FALSE(answered);
    EXPECT_EQ(facebook.pollCount(), polls);
}

TEST_F(GraphFacebookClientTest, InitialiseChecksTheTokenWithFacebook) {
    const std::string good = facebook.tokenFor("100001");
    // The revoked token belongs to another user, so revoking it leaves the good one as it was.
    const std::string revoked = facebook.tokenFor("100002");
    facebook.revokeToken(revoked);
    struct Case {
        const char* why;
        std::string token;
        bool login;
    };
    for (const Case& c : {Case{"accepted", good, true}, Case{"no longer accepted", revoked, false},
                          Case{"nothing given, nothing kept", "", false}}) {
        SCOPED_TRACE(c.why);
        online::GraphFacebookClient fresh(runtime->services());
        std::optional<bool> answer;
        fresh.initialise("284611094951223", c.token, [&](bool login) { answer = login; });
        EXPECT_FALSE(answer.has_value());   // never inside the call
        ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.login);
        // The answer and the client's state have to agree: a rejected token must not stay behind
        // as a session.
        EXPECT_EQ(fresh.hasSession(), c.login);
        if (c.login) {
            // The test hands over a token and no user id, so the id has to come out of the check
            // with the server.
            EXPECT_EQ(fresh.session()->userId, "100001");
        }
    }
}

TEST_F(GraphFacebookClientTest, FriendsFollowThePagesOfTheGraphOnly) {
    ASSERT_TRUE(signIn());
    std::optional<platform::Records> friends;
    bool answered = false;
    // An empty optional means that the query failed, which is different from a list with nobody in
    // it. That is why answered is kept apart from friends.
    client->friends("100001", [&](std::optional<platform::Records> found) {
        friends = std::move(found);
        answered = true;
    });
    ASSERT_TRUE(runUntil([&] { return answered; }));
    ASSERT_TRUE(friends);
    ASSERT_EQ(friends->size(), 5u);   // three pages of two
    // The first and last entries show that the pages are joined in the order they came. The
    // Graph's "id" is called "uid" in the records.
    EXPECT_EQ((*friends)[0].at("uid"), "100002");
    EXPECT_EQ((*friends)[4].at("uid"), "100006");

    // A page that sends the token elsewhere, or ids that are not ids, keep what they do not reach.
    const std::string path = std::string(FacebookServer::version) + "/100001/friends";
    // Of the four entries only "100002" stays: "1 OR 1" is not all digits, 7 is a number and not a
    // string, and "x" is not an object. The next link leaves the Graph's address, and the query
    // still succeeds with what the first page gave.
    facebook.overrideReply(path, 200,
                           R"({"data":[{"id":"100002"},{"id":"1 OR 1"},{"id":7},"x"],"paging":{"next":"http://127.0.0.1:9/steal"}})");
    answered = false;
    client->friends("100001", [&](std::optional<platform::Records> found) {
        friends = std::move(found);
        answered = true;
    });
    ASSERT_TRUE(runUntil([&] { return answered; }));
    ASSERT_TRUE(friends);
    ASSERT_EQ(friends->size(), 1u);
    for (const auto& request : facebook.requests()) EXPECT_EQ(request.path.find("steal"), std::string::npos);

    // No digits, no query.
    answered = false;
    // Put into a path, this id would climb out of its place and name another object.
    client->friends("12/../me", [&](std::optional<platform::Records> found) {
        friends = std::move(found);
        answered = true;
    });
    ASSERT_TRUE(runUntil([&] { return answered; }));
    // friends still held the list from the query before, so an empty value shows that the callback
    // delivered the failure.
    EXPECT_FALSE(friends);
}

TEST_F(GraphFacebookClientTest, BadRepliesFailWithoutCrashing) {
    ASSERT_TRUE(signIn());
    const std::string row = std::string(FacebookServer::version) + "/100002";
    struct Case {
        const char* why;
        int status;
        std::string body;
    };
    // Status and body both count: an error object fails although the status is 200, and a good
    // body fails under a 500. The huge body is 2 << 20 spaces, 2 MiB. For the 302 the body is the
    // address to go to, here the same row again.
    const Case cases[] = {
        {"broken JSON", 200, R"({"first_name":"F2",)"},
        {"not an object", 200, R"(["first_name"])"},
        {"an error object", 200, R"({"error":{"code":190}})"},
        {"an error status", 500, R"({"first_name":"F2","id":"100002"})"},
        {"a huge body", 200, std::string(2 << 20, ' ')},
        {"a redirect loop", 302, "http://127.0.0.1:" + facebook.address().substr(facebook.address().rfind(':') + 1) + row},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        facebook.overrideReply(row, c.status, c.body);
        std::optional<online::FacebookClient::GraphResult> result;
        client->request("/100002", {{"fields", "first_name,id"}, {"limit", "0"}}, [&](auto answer) { result = answer; });
        ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
        // There are two layers: the outer optional says that an answer came, and the inner result
        // is empty because the request failed.
        EXPECT_FALSE(*result);
    }
    // Parameters and paths that would reshape the address are refused before anything is sent.
    std::optional<online::FacebookClient::GraphResult> result;
    // The question mark would start a query inside the path. The refusal still arrives through the
    // callback, as for a request that was sent.
    client->request("/me?access_token=x", {}, [&](auto answer) { result = answer; });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
}

TEST_F(GraphFacebookClientTest, PicturesAreDecodedOrNothing) {
    struct Case {
        const char* why;
        // Changes the fixture's server just before the picture is asked for. Nothing takes a
        // change back afterwards, so the case that needs the server's own replies stands first.
        std::function<void()> arrange;
        bool picture;
    };
    const std::string picture = std::string(FacebookServer::version) + "/100002/picture";
    const std::string file = "/pictures/100002.png";
    const Case cases[] = {
        {"a PNG behind a redirect", [] {}, true},
        {"not an image", [&] { facebook.overrideReply(file, 200, "<html>no</html>", "image/png"); }, false},
        {"a redirect loop", [&] { facebook.overrideReply(picture, 302, facebook.graphAddress() + "/100002/picture"); }, false},
        {"a PNG header claiming a vast picture",
         [&] {
             std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\x7f\xff\xff\xff\x7f\xff\xff\xff\x08\x06\0\0\0";
             png.resize(33, '\0');
             facebook.overrideReply(file, 200, png, "image/png");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        c.arrange();
        bool answered = false;
        platform::ImagePtr image;
        client->picture("100002", [&](platform::ImagePtr found) {
            image = std::move(found);
            answered = true;
        });
        ASSERT_TRUE(runUntil([&] { return answered; }));
        // A null image is itself the answer for a failure, so the wait above goes by answered and
        // not by the image.
        EXPECT_EQ(image != nullptr, c.picture);
    }
}

TEST_F(GraphFacebookClientTest, FeedPostsCarryTheFieldsAndNeedASession) {
    std::optional<bool> done;
    client->post("/feed", {{"name", "Go"}}, [&](bool ok) { done = ok; });
    EXPECT_FALSE(done.has_value());
    ASSERT_TRUE(runUntil([&] { return done.has_value(); }));
    EXPECT_FALSE(*done);   // no session

    ASSERT_TRUE(signIn());
    // Without this the wait below would be satisfied at once by the answer to the earlier post.
    done.reset();
    client->post("/feed", {{"name", "Go Nuts With Quillaby!"}, {"caption", "Can you beat my score?"}}, [&](bool ok) { done = ok; });
    ASSERT_TRUE(runUntil([&] { return done.has_value(); }));
    EXPECT_TRUE(*done);
    // One post, not two: the one made without a session never reached the feed.
    ASSERT_EQ(facebook.feedPosts().size(), 1u);
    EXPECT_EQ(facebook.feedPosts()[0].at("caption"), "Can you beat my score?");

    // The session is still there, so this failure comes from the server's reply and not from the
    // check for a session.
    facebook.setFailing(true);
    done.reset();
    client->post("/feed", {{"name", "again"}}, [&](bool ok) { done = ok; });
    ASSERT_TRUE(runUntil([&] { return done.has_value(); }));
    EXPECT_FALSE(*done);
}

TEST_F(GraphFacebookClientTest, ADestroyedClientAnswersNothing) {
    ASSERT_TRUE(signIn());
    // Set after the sign-in, which would otherwise be slowed as well. The 200 ms keep both replies
    // outstanding while the client is destroyed.
    facebook.setDelay(std::chrono::milliseconds(200));
    bool answered = false;
    client->request("/me", {{"fields", "id"}}, [&](auto) { answered = true; });
    client->picture("100002", [&](auto) { answered = true; });
    client.reset();
    runtime->run(idle, 30);
    // Longer than the server's delay, so the replies have time to arrive. The turns after it give
    // the runtime its chance to deliver them to a client that is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    runtime->run(idle, 30);
    EXPECT_FALSE(answered);
}

} // namespace
