// Sign-in as a player does it: the headless game shows the device login's code and address, a
// real headless Chromium (driven over WebDriver by chromedriver) opens that address and approves
// on the stand-in's page, and the game goes on to the menu with the user id and friends stored.
#include "platform/Browser.h"
#include "platform/Services.h"
#include "support/ChildProcess.h"
#include "support/FacebookServer.h"
#include "support/ScreenHarness.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(BrowserSignIn, ChromiumApprovesTheCodeTheGameShows) {
    for (const char* tool : {"/usr/bin/chromium", "/usr/bin/chromedriver", "/usr/bin/python3"})
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";

    testsupport::FacebookServer facebook;
    facebook.addUser({"100001", "Sam Player", "Sam", {"100002", "100003"}});
    facebook.setCodeTiming(1, 3600);   // the browser takes seconds of real time; the code outlasts them
    testsupport::HeadlessOptions options;
    options.settings = testsupport::settingsFor(facebook);
    testsupport::ScreenHarness h(options, testsupport::ScreenHarness::Outside::Real);

    ASSERT_TRUE(h.until([&] { return h.screen() == "LoginView" && h.state() == "connect"; }, 30));
    h.driver().tap("connectButton");
    ASSERT_TRUE(h.until([&] { return h.driver().find("userCode") && !h.text("userCode").empty(); }));
    h.driver().tap("openBrowserButton");
    const auto& opened = dynamic_cast<platform::RecordingBrowser&>(h.services().browser).opened;
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], h.text("verificationAddress"));

    testsupport::TempDir dir;
    testsupport::ChildProcess browser({"/usr/bin/python3", std::string(QUILLABY_SOURCE_DIR) + "/tests/browser/approve_sign_in.py",
                                       opened[0], h.text("userCode")},
                                      dir.file("browser.log"));
    // The game keeps turning (and polling) while the browser works.
    ASSERT_TRUE(h.until([&] { return h.screen() == "MenuView"; }, 120)) << browser.output();
    EXPECT_EQ(browser.wait(60), 0) << browser.output();
    EXPECT_EQ(h.driver().readStore("facebook_uid"), "\"100001\"");
    auto store = h.services().store.open();
    const auto friends = store.readRecords("facebook_friends");
    ASSERT_TRUE(friends);
    EXPECT_EQ(friends->size(), 2u);
}

} // namespace
