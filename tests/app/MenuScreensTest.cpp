// The way in: SplashView, LoginView's reachability test and skip, MenuView, and OptionsView with
// its sound switches and sign-out.
#include "app/Main.h"
#include "platform/Services.h"
#include "support/ScreenHarness.h"
#include "views/LoginView.h"
#include "views/MenuView.h"
#include "views/OptionsView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using testsupport::ScreenHarness;
using Sounds = std::vector<std::string>;

TEST(SplashView, GivesWayToTheSignInScreenAfter4000MsWithoutASlide) {
    ScreenHarness h;
    auto& completions = h.services().completions;   // the sign-in screen then waits for its report
    // An empty script gives no report, so the sign-in screen cannot move on before its name is
    // checked. The factory is replaced before the loop below runs the launch, so the screen finds
    // it in place.
    h.main().online().makeMonitor = [&completions]() -> std::unique_ptr<online::NetworkMonitor> {
        return std::make_unique<testsupport::ScriptedMonitor>(completions, std::vector<bool>{});
    };
    while (h.screen() != "SplashView") h.driver().turn();
    // The back key is pressed at the start and again at 3900 ms to show that it does not skip the
    // picture; 3900 + 100 makes the 4000 ms.
    h.driver().back();
    h.wait(3900);
    EXPECT_EQ(h.screen(), "SplashView");
    h.driver().back();
    h.wait(100);
    EXPECT_EQ(h.screen(), "LoginView");
    EXPECT_FALSE(h.main().navigator().sliding());
}

TEST(LoginView, GoesStraightOnToTheMenuWhenFacebookCannotBeReached) {
    ScreenHarness h;
    h.open(views::MenuView::factory(h.main()));
    h.main().navigator().push(views::LoginView::factory(h.main()), ui::Transition::none());
    EXPECT_EQ(h.text("labelStatus"), "Checking Network Status");
    // Empties the sound list, so that the one click found at the end comes from the sign-in screen
    // moving on by itself.
    h.driver().takeSounds();
    h.wait(0);
    // The refused request's report comes from the HTTP worker on a later turn.
    for (int turn = 0; turn < 400 && h.screen() != "MenuView"; ++turn) {
        // A real sleep, since the report comes from another thread. 400 turns of 5 ms allow about
        // two seconds before the test gives up.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        h.driver().turn();
    }
    EXPECT_EQ(h.screen(), "MenuView");
    EXPECT_TRUE(h.main().navigator().sliding());
    EXPECT_EQ(h.driver().takeSounds(), Sounds{"buttonpress"});
    EXPECT_EQ(h.driver().readStore("facebook_uid"), "absent");
}

TEST(LoginView, ALaterReachabilityReportCannotPushASecondMenu) {
    ScreenHarness h;
    auto& completions = h.services().completions;
    // Three reports of no connection are scripted. The first is enough to push the menu, and the
    // other two must then change nothing.
    h.main().online().makeMonitor = [&completions]() -> std::unique_ptr<online::NetworkMonitor> {
        return std::make_unique<testsupport::ScriptedMonitor>(completions, std::vector<bool>{false, false, false});
    };
    h.open(views::LoginView::factory(h.main()));
    // Counted after the sign-in screen is open, so before + 1 stands for the menu alone; a second
    // push would show here and as a depth of 4.
    const std::size_t before = h.main().navigator().activations();
    h.wait(1000);
    EXPECT_EQ(h.screen(), "MenuView");
    EXPECT_EQ(h.main().navigator().depth(), 3u);   // splash, sign-in, one menu
    EXPECT_EQ(h.main().navigator().activations(), before + 1);
}

TEST(LoginView, OffersConnectAndSkipWhenReachableWithoutALogin) {
    ScreenHarness h;
    auto& completions = h.services().completions;
    h.main().online().makeMonitor = [&completions]() -> std::unique_ptr<online::NetworkMonitor> {
        return std::make_unique<testsupport::ScriptedMonitor>(completions, std::vector<bool>{true});
    };
    h.open(views::LoginView::factory(h.main()));
    h.wait(0);
    EXPECT_EQ(h.state(), "connect");
    // The label is empty until something goes wrong; after the failed attempt it carries the
    // error.
    EXPECT_EQ(h.text("labelConnect"), "");
    EXPECT_TRUE(h.enabled("btnConnect"));
    EXPECT_TRUE(h.shown("btnSkip"));
    h.driver().back();
    EXPECT_EQ(h.screen(), "LoginView");

    // This client cannot sign in through a web view: the connect button gives up for good.
    h.driver().tap("connectButton");
    EXPECT_EQ(h.state(), "connect");
    EXPECT_EQ(h.text("labelConnect"), "Facebook Login Error");
    // With the connect button disabled, skipping is the way on, and the error must not block it.
    EXPECT_FALSE(h.enabled("btnConnect"));
    h.driver().tap("skipButton");
    h.settle();
    EXPECT_EQ(h.screen(), "MenuView");
}

TEST(MenuView, TheBackKeyDoesNothingAndTheButtonsPushTheirScreens) {
    const std::pair<const char*, const char*> cases[] = {
        {"playButton", "LevelSelectView"}, {"optionsButton", "OptionsView"}, {"highScoresButton", "HighScoreView"}};
    for (const auto& [button, screen] : cases) {
        SCOPED_TRACE(button);
        ScreenHarness h;
        h.toMenu();
        h.driver().back();
        // Longer than the 250 ms slide checked below, so a slide started by the back key would be
        // over by now.
        h.wait(300);
        EXPECT_EQ(h.screen(), "MenuView");
        h.driver().takeSounds();
        h.driver().tap(button);
        EXPECT_EQ(h.driver().takeSounds(), Sounds{"buttonpress"});
        EXPECT_EQ(h.screen(), screen);
        EXPECT_TRUE(h.main().navigator().sliding());
        h.wait(250);
        EXPECT_FALSE(h.main().navigator().sliding());
    }
}

TEST(FocusLoss, StopsTheMusicOnEveryScreenOfTheWayInAndTheReturnBringsItBack) {
    for (const char* screen : {"SplashView", "MenuView", "OptionsView", "LevelSelectView", "HighScoreView", "CampaignView"}) {
        SCOPED_TRACE(screen);
        ScreenHarness h;
        while (h.screen() != "SplashView") h.driver().turn();
        // The splash case stays where it is, because toMenu would leave it; the rest go on to the
        // menu, whose buttons open the other screens.
        if (std::string(screen) != "SplashView") h.toMenu();
        if (std::string(screen) == "OptionsView") h.tapAndSettle("optionsButton");
        if (std::string(screen) == "LevelSelectView") h.tapAndSettle("playButton");
        if (std::string(screen) == "HighScoreView") h.tapAndSettle("highScoresButton");
        if (std::string(screen) == "CampaignView") h.tapAndSettle("campaignButton");
        ASSERT_EQ(h.screen(), screen);
        EXPECT_EQ(h.driver().music(), "menu");
        h.driver().focus(false);
        EXPECT_EQ(h.driver().music(), "none");
        h.driver().focus(true);
        EXPECT_EQ(h.driver().music(), "menu");
        h.main().disableMusic();                 // the option holds on the way back too
        h.driver().focus(false);
        h.driver().focus(true);
        EXPECT_EQ(h.driver().music(), "none");
    }
}

namespace {

// Ends on the options screen with the sound list emptied, so a test sees its own clicks. The
// ASSERT returns from this helper alone, not from the test that called it, and it needs the void
// return type.
void openOptions(ScreenHarness& h) {
    h.toMenu();
    h.tapAndSettle("optionsButton");
    ASSERT_EQ(h.screen(), "OptionsView");
    h.driver().takeSounds();
}

} // namespace

TEST(OptionsView, TheBoxesShowTheStoredOptions) {
    // All four combinations are tried, since two equal values could not reveal the boxes reading
    // each other's key.
    const std::pair<bool, bool> cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const auto& [music, sound] : cases) {
        SCOPED_TRACE(std::to_string(music) + std::to_string(sound));
        ScreenHarness h;
        {
            // Written and flushed through a handle that goes out of scope before the screen is
            // created, so the boxes start from these values.
            auto store = h.services().store.open();
            store.write("options_music", music);
            store.write("options_sfx", sound);
            store.flush();
        }
        h.open(views::OptionsView::factory(h.main()));
        EXPECT_EQ(h.driver().find("checkMusic")->describeChecked(), music);
        EXPECT_EQ(h.driver().find("checkSound")->describeChecked(), sound);
    }
}

TEST(OptionsView, TheSoundBoxClicksOnlyWhenSwitchedOn) {
    ScreenHarness h;
    openOptions(h);
    // The new setting already counts for its own click: switching off silences it, switching on
    // lets it sound.
    h.driver().tap("checkSound");
    EXPECT_EQ(h.driver().readStore("options_sfx"), "false");
    EXPECT_TRUE(h.driver().takeSounds().empty());
    h.driver().tap("checkSound");
    EXPECT_EQ(h.driver().readStore("options_sfx"), "true");
    EXPECT_EQ(h.driver().takeSounds(), Sounds{"buttonpress"});
}

TEST(OptionsView, TheMusicBoxStopsAndRestartsTheMenuMusic) {
    ScreenHarness h;
    openOptions(h);
    h.driver().tap("checkMusic");
    EXPECT_EQ(h.driver().music(), "none");
    EXPECT_EQ(h.driver().readStore("options_music"), "false");
    EXPECT_EQ(h.driver().takeSounds(), Sounds{"buttonpress"});
    h.driver().tap("checkMusic");
    EXPECT_EQ(h.driver().music(), "menu");
    EXPECT_EQ(h.driver().readStore("options_music"), "true");
}

TEST(OptionsView, TheBackKeyReturnsToTheMenuWithTheButtonSound) {
    ScreenHarness h;
    openOptions(h);
    h.driver().back();
    EXPECT_EQ(h.driver().takeSounds(), Sounds{"buttonpress"});
    h.settle();
    EXPECT_EQ(h.screen(), "MenuView");
}

TEST(OptionsView, SigningOutClearsTheFacebookKeysAndTheTokenOnly) {
    ScreenHarness h;
    h.facebook().signedIn = true;
    {
        // Four keys belong to the Facebook login; the option and the level record are there to
        // prove that the clearing stops at those four.
        auto store = h.services().store.open();
        store.write("facebook_name", "Sam Tull");
        store.write("facebook_firstname", "Sam");
        store.write("facebook_uid", "100001");
        store.write("facebook_friends", platform::Records{{{"uid", "100002"}}});
        store.write("options_music", true);
        store.write("level_1_1", 31.2);
        store.flush();
    }
    h.services().credentials.write({"secret-token", {1'900'000'000'000}});
    openOptions(h);
    EXPECT_EQ(h.state(), "logout");
    EXPECT_EQ(h.text("labelState"), "Logged in as Sam");
    // The same button serves both ways and changes its pictures, so this pointer is kept and asked
    // again after the sign-out.
    auto* account = dynamic_cast<menu::ImageButton*>(h.driver().find("loginButton"));
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->getSkin().pictureBase(), "logoutButton");

    h.driver().tap("loginButton");
    EXPECT_EQ(h.facebook().logouts, 1);
    EXPECT_FALSE(h.facebook().keepSession);
    EXPECT_EQ(h.state(), "logout");   // until the sign-out completes
    // The sign-out stays open until the test calls pendingLogout. The session flag is cleared
    // first, so the player already counts as signed out when the completion runs.
    h.facebook().signedIn = false;
    h.facebook().pendingLogout();
    EXPECT_EQ(h.state(), "login");
    EXPECT_EQ(h.text("labelState"), "Logged out of Facebook");
    EXPECT_EQ(account->getSkin().pictureBase(), "loginButton");
    for (const char* key : {"facebook_name", "facebook_firstname", "facebook_uid", "facebook_friends"})
        EXPECT_EQ(h.driver().readStore(key), "absent") << key;
    EXPECT_FALSE(h.services().credentials.read());
    EXPECT_EQ(h.driver().readStore("options_music"), "true");
    EXPECT_EQ(h.driver().readStore("level_1_1"), "31.2");
}

TEST(OptionsView, ASignOutThatCompletesAfterTheScreenHasGoneStillClearsTheKeys) {
    ScreenHarness h;
    h.facebook().signedIn = true;
    {
        auto store = h.services().store.open();
        store.write("facebook_uid", "100001");
        store.flush();
    }
    openOptions(h);
    h.driver().tap("loginButton");
    // Leaves while the sign-out is still open. The completion then runs with the menu in front, so
    // the clearing must not depend on the options screen.
    h.driver().back();
    h.settle();
    ASSERT_EQ(h.screen(), "MenuView");
    h.facebook().pendingLogout();
    EXPECT_EQ(h.driver().readStore("facebook_uid"), "absent");
}

TEST(OptionsView, SigningInOpensTheSignInScreenWithASlideRight) {
    ScreenHarness h;
    openOptions(h);
    EXPECT_EQ(h.text("labelState"), "Logged out of Facebook");
    h.driver().tap("loginButton");
    EXPECT_EQ(h.screen(), "LoginView");
    EXPECT_TRUE(h.main().navigator().sliding());
    // Sign-in is pushed as a new screen and not reached by going back to the earlier one, which
    // would leave a depth of 2.
    EXPECT_EQ(h.main().navigator().depth(), 5u);   // splash, sign-in, menu, options, sign-in
}

// Facebook out of reach: the sign-in screen still goes on to the menu, which says why in one
// line, once (a menu made anew later says nothing); Options' Log In says so too.
TEST(MenuView, SaysOnceWhyThePlayerArrivesSignedOutWhenFacebookCannotBeReached) {
    ScreenHarness h;
    // toMenu passes through the sign-in screen, whose check fails here, so the first menu carries
    // the note.
    h.toMenu();
    EXPECT_TRUE(h.shown("labelMenuNote"));
    EXPECT_EQ(h.text("labelMenuNote"), views::offlineNote);
    openOptions(h);
    h.driver().back();
    h.settle();
    ASSERT_EQ(h.screen(), "MenuView");
    // One visit to the options is enough to use the note up.
    EXPECT_FALSE(h.shown("labelMenuNote"));
    h.tapAndSettle("optionsButton");
    // Logging in from the options runs the reachability check again; its failure is a new event,
    // so the next menu shows the note once more.
    h.tapAndSettle("loginButton");
    ASSERT_EQ(h.screen(), "LoginView");
    h.toMenu();
    EXPECT_TRUE(h.shown("labelMenuNote"));
}
