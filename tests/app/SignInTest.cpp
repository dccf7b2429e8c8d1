// The sign-in screen's paths through the real Main, its real Facebook client and reachability,
// against the loopback stand-in for Facebook: the desktop's device login on its panel, a stored
// token, a remembered login, and (through the platform seams) the iOS return from the Facebook app.
#include "app/ScreenScript.h"
#include "platform/Browser.h"
#include "platform/Services.h"
#include "support/FacebookServer.h"
#include "support/ScreenHarness.h"
#include "ui/ImageView.h"
#include "views/LoginView.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sstream>

namespace {

using testsupport::FacebookServer;
using testsupport::ScreenHarness;

// The last test's script has the same digits written out, so the two must change together.
constexpr const char* appId = "284611094951223";
constexpr std::int64_t now = 1'800'000'000'000;   // the headless wall clock

// A game on its sign-in screen together with the server it talks to. A test arranges replies and
// stored tokens first, then calls open(), and from there waits on what the screen shows.
class SignIn {
public:
    // The server is set up before the game is built, because the settings handed to the game are
    // made from it. The three friends are the ones the first test counts in the store.
    explicit SignIn(platform::PlatformKind kind = platform::PlatformKind::Desktop, bool waitForNetwork = false) {
        facebook.addUser({"100001", "Sam Player", "Sam", {"100002", "100003", "100004"}});
        facebook.setCodeTiming(1, 600);
        testsupport::HeadlessOptions options;
        options.platform = kind;
        options.settings = testsupport::settingsFor(facebook);
        options.waitForNetwork = waitForNetwork;
        // Real keeps the game's own Facebook client, so the requests do reach the server above.
        h = std::make_unique<ScreenHarness>(options, ScreenHarness::Outside::Real);
    }

    // Goes straight to the sign-in screen, without the walk through splash and menu.
    void open() {
        h->open(views::LoginView::factory(h->main()));
    }
    // The cast is to a reference, so a browser of another kind throws here instead of giving a
    // null pointer.
    platform::RecordingBrowser& browser() { return dynamic_cast<platform::RecordingBrowser&>(h->services().browser); }
    // The value comes back as text: strings keep their quotes, as in "100001" with the marks
    // included, and a missing key reads as absent.
    std::string stored(const std::string& key) { return h->driver().readStore(key); }
    // Call it before open() to have the screen find the token. The expiry is in milliseconds since
    // the epoch, on the same scale as now.
    void storeToken(const std::string& token, std::int64_t expires) {
        h->services().credentials.write({token, platform::TimePoint{expires}});
    }
    // Plays the person at the verification page by posting the code and a decision to the server.
    // True means the page answered 200, for a refusal as well as an approval; the game learns of
    // it by its own polling.
    bool approve(const std::string& userCode, const char* decision = "approve") {
        // The port is whatever follows the last colon: an address ending in :5000 gives 5000.
        httplib::Client page("127.0.0.1", std::stoi(facebook.address().substr(facebook.address().rfind(':') + 1)));
        const auto result = page.Post("/device", httplib::Params{{"user_code", userCode}, {"decision", decision}});
        return result && result->status == 200;
    }
    bool atMenu() { return h->until([&] { return h->screen() == "MenuView"; }); }
    // Checks state and label together, since the label alone also carries progress texts while
    // connecting. An empty text asks for the connect state with no message, as on a first opening.
    bool connectShows(const std::string& text) {
        return h->until([&] { return h->state() == "connect" && h->text("labelConnect") == text; });
    }

    FacebookServer facebook;   // first: outlives the game that talks to it
    std::unique_ptr<ScreenHarness> h;
};

TEST(SignInDesktop, TheDeviceLoginPanelLeadsToTheMenuWithTheUserAndFriendsStored) {
    SignIn s;
    s.open();
    ASSERT_TRUE(s.connectShows(""));
    s.h->driver().tap("connectButton");
    EXPECT_EQ(s.h->state(), "connecting");
    EXPECT_EQ(s.h->text("labelConnect"), "Authenticating...");
    // A missing element reads as "(no userCode)" and a panel still waiting for its code as empty,
    // so both have to be passed before the code is compared.
    ASSERT_TRUE(s.h->until([&] { return !s.h->text("userCode").empty() && s.h->text("userCode") != "(no userCode)"; }));
    EXPECT_EQ(s.h->text("userCode"), s.facebook.pendingUserCode());
    EXPECT_EQ(s.h->text("verificationAddress"), s.facebook.address() + "/device");
    auto* qr = dynamic_cast<ui::ImageView*>(s.h->driver().find("qrCode"));
    ASSERT_NE(qr, nullptr);
    // The picture must really have been made, not just the element placed.
    EXPECT_TRUE(qr->loaded());
    s.h->driver().tap("openBrowserButton");
    EXPECT_EQ(s.browser().opened, std::vector<std::string>{s.facebook.address() + "/device"});

    // The approval comes from outside the game, which has to notice it and go on to the menu
    // without another tap.
    ASSERT_TRUE(s.approve(s.h->text("userCode")));
    ASSERT_TRUE(s.atMenu());
    EXPECT_EQ(s.stored("facebook_uid"), "\"100001\"");
    EXPECT_EQ(s.stored("facebook_name"), "\"Sam Player\"");
    EXPECT_EQ(s.stored("facebook_firstname"), "\"Sam\"");
    auto store = s.h->services().store.open();
    const auto friends = store.readRecords("facebook_friends");
    ASSERT_TRUE(friends);
    ASSERT_EQ(friends->size(), 3u);
    // The third friend is where the server listed it, so the order is kept as well as the number.
    EXPECT_EQ((*friends)[2].at("uid"), "100004");
    EXPECT_TRUE(s.h->main().online().facebook->hasSession());
    // The token is also written to the credentials, where a later run can find it.
    const auto kept = s.h->services().credentials.read();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->token, s.facebook.tokenFor("100001"));
}

TEST(SignInDesktop, EveryEndOfAFailedSignInGoesBackToConnectWithoutThePanel) {
    // arrange runs before the screen opens, during once the code is on show, and label is what the
    // connect state must say at the end.
    struct Case {
        const char* why;
        std::function<void(SignIn&)> arrange;
        std::function<void(SignIn&)> during;
        const char* label;
    };
    // The sign-in is broken at a different stage each time: at the decision, at the code's expiry,
    // at the poll, at the request for the player's details after a good approval, and by the
    // player. Only the cancel ends without a message.
    const Case cases[] = {
        {"refused on the page", [](SignIn&) {}, [](SignIn& s) { s.approve(s.h->text("userCode"), "refuse"); }, "Login Failed"},
        {"the code expired", [](SignIn& s) { s.facebook.setLoginOutcome(FacebookServer::LoginOutcome::Expire); },
         [](SignIn&) {}, "Login Failed"},
        {"Facebook fails", [](SignIn& s) { s.facebook.overrideReply(std::string(FacebookServer::version) + "/device/login_status", 500, "{}"); },
         [](SignIn&) {}, "Login Failed"},
        {"the player's details cannot be had", [](SignIn& s) { s.facebook.overrideReply(std::string(FacebookServer::version) + "/me", 500, "{}"); },
         [](SignIn& s) { s.approve(s.h->text("userCode")); }, "Login Failed"},
        {"the player cancels", [](SignIn&) {}, [](SignIn& s) { s.h->driver().tap("cancelButton"); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SignIn s;
        c.arrange(s);
        s.open();
        ASSERT_TRUE(s.connectShows(""));
        s.h->driver().tap("connectButton");
        // find comes first because the text of a missing element is not empty and would pass for a
        // code.
        ASSERT_TRUE(s.h->until([&] { return s.h->driver().find("userCode") && !s.h->text("userCode").empty(); }));
        c.during(s);
        ASSERT_TRUE(s.connectShows(c.label));
        EXPECT_EQ(s.h->driver().find("webView"), nullptr);
        // The button has to work again, or the player could not make a second attempt.
        EXPECT_TRUE(s.h->enabled("btnConnect"));
        EXPECT_EQ(s.stored("facebook_uid"), "absent");
        // Nothing polls once the sign-in has ended.
        const int polls = s.facebook.pollCount();
        // The condition never holds, so this just lets the game run for a while; a poll still
        // going would raise the count.
        s.h->until([] { return false; }, 0.3);
        EXPECT_EQ(s.facebook.pollCount(), polls);
    }
}

TEST(SignInDesktop, AStoredTokenIsUsedWhileValidAndKeptWhenRefused) {
    struct Case {
        const char* why;
        bool revoke;
        std::int64_t expires;
        const char* end;   // "menu", or the connect label
    };
    // The end tells the last two apart: a refused token was tried and gives a failure, while an
    // expired one leaves the plain connect state.
    const Case cases[] = {
        {"valid and accepted", false, now + 60'000, "menu"},
        {"no longer accepted", true, now + 60'000, "Login Failed"},
        {"past its expiry: as if absent", false, now - 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SignIn s;
        const std::string token = s.facebook.tokenFor("100001");
        // Revoked at the server only, so the game still holds a token that looks valid by its
        // date.
        if (c.revoke) s.facebook.revokeToken(token);
        s.storeToken(token, c.expires);
        s.open();
        if (std::string(c.end) == "menu") {
            // Awaited before the menu, since the label goes with the screen.
            ASSERT_TRUE(s.h->until([&] { return s.h->text("labelStatus") == "Logged In"; }));
            ASSERT_TRUE(s.atMenu());
            EXPECT_EQ(s.stored("facebook_uid"), "\"100001\"");
        } else {
            ASSERT_TRUE(s.connectShows(c.end));
            EXPECT_EQ(s.stored("facebook_uid"), "absent");
        }
        // Nothing is asked of the expired token, which may read as absent.
        if (c.expires > now) {
            ASSERT_TRUE(s.h->services().credentials.read());   // a refused token stays until it expires
        }
    }
}

TEST(SignInDesktop, ANewAccountDoesNotInheritTheOldFriendsAndOddIdsAskForNone) {
    SignIn s;
    {
        // The old account and its friend are flushed and the store closed before the game opens
        // its sign-in.
        auto store = s.h->services().store.open();
        store.write("facebook_uid", std::string("999"));
        store.write("facebook_friends", platform::Records{{{"uid", "555"}}});
        store.flush();
    }
    // With the friends request failing, no new list can overwrite the old one. Finding the key
    // absent below therefore shows that the change of account removed it.
    s.facebook.overrideReply(std::string(FacebookServer::version) + "/100001/friends", 500, "{}");
    s.storeToken(s.facebook.tokenFor("100001"), now + 60'000);
    s.open();
    ASSERT_TRUE(s.atMenu());
    EXPECT_EQ(s.stored("facebook_uid"), "\"100001\"");
    EXPECT_EQ(s.stored("facebook_friends"), "absent");

    // An id that is not all digits goes into no query, and the menu follows as after a failure.
    SignIn odd;
    // Put into a request path, this id would lead to another address.
    odd.facebook.overrideReply(std::string(FacebookServer::version) + "/me", 200,
                               R"({"id":"100001/../../x","name":"Odd","first_name":"Odd"})");
    odd.storeToken(odd.facebook.tokenFor("100001"), now + 60'000);
    odd.open();
    ASSERT_TRUE(odd.atMenu());
    // The menu is reached either way, so the requests themselves have to show that no friends were
    // asked for.
    for (const auto& request : odd.facebook.requests()) EXPECT_EQ(request.path.find("friends"), std::string::npos);
}

TEST(SignInAndroid, ARememberedLoginLeadsStraightOnWithoutLoggedIn) {
    SignIn s(platform::PlatformKind::Android);
    s.storeToken(s.facebook.tokenFor("100001"), now + 60'000);
    s.open();
    // The desktop waits for "Logged In" at this point; here the remembered login goes on to
    // fetching the player's details.
    ASSERT_TRUE(s.h->until([&] { return s.h->text("labelStatus") == "Retrieving User Info"; }));
    ASSERT_TRUE(s.atMenu());
    EXPECT_EQ(s.stored("facebook_uid"), "\"100001\"");
}

// The iOS path: the Facebook app is "installed" through the can-open-address seam, and its return
// is an invocation of the game with an address.
struct IosSignIn {
    // The address must be openable before the player taps connect, or the screen would take the
    // web view instead of the app.
    IosSignIn() : s(platform::PlatformKind::Ios) {
        s.browser().openable = {s.h->services().settings.facebookAppAuthAddress};
        s.open();
    }
    // A failed assertion leaves only this helper, not the test that called it, so later failures
    // in the same test may be mere consequences.
    void connect() {
        ASSERT_TRUE(s.connectShows(""));
        s.h->driver().tap("connectButton");
        ASSERT_EQ(s.h->state(), "connecting");
    }
    // The turn after the invocation lets the game act on the address before the caller looks at
    // the screen.
    void invoke(const std::string& address) {
        s.h->driver().invoke(address);
        s.h->driver().turn();
    }
    SignIn s;
    // The address the Facebook app returns to; each test adds the answer after it, as a fragment
    // with a token or a query with an error.
    const std::string back = std::string("fb") + appId + "://authorize";
};

// Inheriting the helper gives each test its own game, while a test can still make further ones of
// the same kind for its cases.
class SignInIos : public ::testing::Test, protected IosSignIn {};

TEST_F(SignInIos, ConnectOpensTheFacebookAppWithTheSignInVariables) {
    connect();
    ASSERT_EQ(s.browser().opened.size(), 1u);
    // The return address is passed as a parameter, so its colon and slashes are percent-encoded:
    // :// becomes %3A%2F%2F.
    EXPECT_EQ(s.browser().opened[0], std::string("fbauth://authorize?client_id=") + appId +
                                         "&type=user_agent&redirect_uri=fb" + appId +
                                         "%3A%2F%2Fauthorize&display=touch&sdk=ios&scope=publish_stream");
}

TEST_F(SignInIos, TheAppsReturnDecidesTheScreen) {
    const std::string token = s.facebook.tokenFor("100001");   // the same in every fresh stand-in
    struct Case {
        const char* why;
        std::string rest;
        const char* end;          // "menu", "webView", or the connect label
        // Empty means that no credentials may be kept.
        std::optional<std::int64_t> storedExpiry;
    };
    // A lifetime of 60 seconds is stored as now + 60'000 milliseconds. A lifetime of 0 or none
    // still signs in but stores nothing. access_denied alone counts as a cancel, yet with an error
    // code it is a failure.
    const Case cases[] = {
        {"a token for a minute", "#access_token=" + token + "&expires_in=60", "menu", now + 60'000},
        {"a token without a lifetime signs in for this run only", "#access_token=" + token + "&expires_in=0", "menu", {}},
        {"a token with no expires_in", "#access_token=" + token, "menu", {}},
        {"the player said no", "?error=access_denied", "User Cancelled", {}},
        {"nothing at all", "", "User Cancelled", {}},
        {"an error code", "?error=access_denied&error_code=200", "Login Failed", {}},
        {"an error not named", "?error=server_error", "Login Failed", {}},
        {"use the browser instead", "?error=service_disabled_use_browser", "webView", {}},
        {"the service is off", "?error=service_disabled", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A new game for each case, so no token or label carries over; the fixture's own game only
        // supplies the token text.
        IosSignIn fresh;
        // The cases carry a token from another server, which is of use only if this one gives out
        // the same.
        ASSERT_EQ(fresh.s.facebook.tokenFor("100001"), token);
        fresh.connect();
        fresh.invoke(back + c.rest);
        const std::string end = c.end;
        if (end == "menu") {
            // Read right after the single turn in invoke, before the menu replaces the screen.
            EXPECT_EQ(fresh.s.h->text("labelStatus"), "Logged In");
            ASSERT_TRUE(fresh.s.atMenu());
            EXPECT_EQ(fresh.s.stored("facebook_uid"), "\"100001\"");
        } else if (end == "webView") {
            // The web view is recognised by the user code on its panel.
            ASSERT_TRUE(fresh.s.h->until([&] { return fresh.s.h->driver().find("userCode") != nullptr; }));
            EXPECT_NE(fresh.s.h->text("labelConnect"), "User Cancelled");
        } else {
            ASSERT_TRUE(fresh.s.connectShows(c.end));
        }
        const auto kept = fresh.s.h->services().credentials.read();
        // Both directions count: a token missing where one is due, and one kept where none should
        // be.
        EXPECT_EQ(kept.has_value(), c.storedExpiry.has_value());
        if (kept && c.storedExpiry) {
            EXPECT_EQ(kept->expDate.epochMs, *c.storedExpiry);
        }
    }
}

TEST_F(SignInIos, OnlyItsOwnReturnWhileItWaitsIsTaken) {
    const std::string token = s.facebook.tokenFor("100001");
    // Before the app was opened: not this screen's sign-in.
    ASSERT_TRUE(s.connectShows(""));
    // The address is complete and its token good, so only the missing connect can be the reason to
    // ignore it.
    invoke(back + "#access_token=" + token + "&expires_in=60");
    EXPECT_EQ(s.h->state(), "connect");
    connect();
    // Addresses that merely mention the app's scheme are someone else's.
    for (const std::string& address : {"https://example.org/?next=" + back + "#access_token=" + token,
                                       std::string("xfb") + appId + "://authorize#access_token=" + token,
                                       std::string("fb") + appId + "1://authorize#access_token=" + token}) {
        SCOPED_TRACE(address);
        // The three have the scheme inside a query, with a letter before it, and with one more
        // digit after the id. A search for the scheme anywhere in the address would accept at
        // least the first two.
        invoke(address);
        EXPECT_EQ(s.h->state(), "connecting");
    }
    EXPECT_FALSE(s.h->services().credentials.read());
    // Once the screen has gone, the handler has too.
    s.h->driver().tap("skipButton");
    ASSERT_TRUE(s.atMenu());
    // Lets the change of screen finish, so that the sign-in screen is gone when the late return
    // arrives.
    s.h->settle();
    s.h->driver().invoke(back + "#access_token=" + token + "&expires_in=60");
    EXPECT_FALSE(s.h->services().credentials.read());
}

TEST(SignInIosSeams, AFailingExtensionCountsAsNoAppAndTheWebViewIsUsed) {
    SignIn s(platform::PlatformKind::Ios);
    // The question whether the app can be opened now fails, which must count as a no and not stop
    // the sign-in.
    s.browser().failCanOpen = true;
    s.open();
    ASSERT_TRUE(s.connectShows(""));
    s.h->driver().tap("connectButton");
    ASSERT_TRUE(s.h->until([&] { return s.h->driver().find("userCode") != nullptr; }));
    // The fallback stays inside the game, so no address goes out.
    EXPECT_TRUE(s.browser().opened.empty());
}

TEST(SignInIosScript, TheScriptsInvokeStandsForTheAppsReturn) {
    // As a --script run does: the manual clock waits for the stand-in's answers.
    SignIn s(platform::PlatformKind::Ios, /*waitForNetwork=*/true);
    s.browser().openable = {s.h->services().settings.facebookAppAuthAddress};
    const std::string token = s.facebook.tokenFor("100001");
    s.open();
    app::ScreenScript script(s.h->driver());
    std::ostringstream out, err;
    // The token is known only at run time, so the script text is joined around it. The foreign
    // address comes first and must leave the sign-in waiting, so that the game's own return can
    // still complete it. The later "opened none" holds because the earlier check used up the
    // sign-in address.
    const int status = script.run(std::string(R"(wait 100
expect state connect
tap connectButton
expect state connecting
expect opened fbauth://authorize?client_id=284611094951223&type=user_agent*
invoke https://example.org/fb284611094951223://authorize#access_token=)") + token + R"(
wait 100
expect state connecting
expect opened none
invoke fb284611094951223://authorize#access_token=)" + token + R"(&expires_in=60
wait 1000
expect screen MenuView
expect store facebook_uid "100001"
expect store facebook_firstname "Sam"
)", out, err);
    EXPECT_EQ(status, 0) << err.str();
}

} // namespace
