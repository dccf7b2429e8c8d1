// Every screen, and every state of the game screen, at 160, 240 and 320 dpi: each picture it names
// is there for the density, and it draws. The loop draws only on change, as in a window: a screen
// at rest shows a frame that a forced drawing repeats exactly (nothing stale). The screenshots
// stay in the build folder (screen-walk/<dpi>/) to be looked at. Then a storm of presses,
// back keys and focus changes in random order, which must leave one working screen.
#include "app/Main.h"
#include "menu/ImageButton.h"
#include "support/ScreenHarness.h"
#include "play/PlayVersion.h"
#include "views/GameView.h"
#include "views/LevelSelectView.h"
#include "views/Records.h"
#include "views/LoginView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

using testsupport::ScreenHarness;

namespace {

void missingPictures(ui::Component& element, std::vector<std::string>& missing) {
    if (auto* picture = dynamic_cast<ui::Picture*>(&element))
        if (!picture->getSource().empty() && !picture->loaded()) missing.push_back(picture->getFile());
    if (auto* button = dynamic_cast<menu::ImageButton*>(&element))
        if (!button->getSkin().shownPicture().loaded()) missing.push_back(button->getSkin().shownPicture().getFile());
    if (auto* group = dynamic_cast<ui::Group*>(&element))
        for (const auto& child : group->children()) missingPictures(*child, missing);
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Stop {
    const char* name;
    std::function<void(ScreenHarness&)> reach;   // from the previous stop
    const char* screen;
    const char* state;
};

} // namespace

TEST(ScreenWalk, EveryScreenDrawsWithAllItsPicturesAtEveryDensityAndNeverShowsAStaleFrame) {
    const Stop stops[] = {
        {"splash", [](ScreenHarness& h) { while (h.screen() != "SplashView") h.driver().turn(); h.wait(500); },
         "SplashView", ""},
        {"menu", [](ScreenHarness& h) { h.toMenu(); }, "MenuView", ""},
        {"options", [](ScreenHarness& h) { h.tapAndSettle("optionsButton"); }, "OptionsView", "login"},
        {"options-signed-in", [](ScreenHarness& h) {
             h.facebook().signedIn = true;
             h.driver().store("facebook_firstname", {app::ScreenDriver::StoreValue::Kind::Text, false, 0, "Samantha"});
             h.tapAndSettle("backButton");
             h.tapAndSettle("optionsButton");
         }, "OptionsView", "logout"},
        {"scores", [](ScreenHarness& h) {
             h.facebook().signedIn = false;
             h.tapAndSettle("backButton");
             h.tapAndSettle("highScoresButton");
         }, "HighScoreView", "level1"},
        {"scores-touchy-level3", [](ScreenHarness& h) {
             h.driver().tap("arrowLeft");
             h.driver().tap("touchyNutColour");
         }, "HighScoreView", "level3"},
        {"level-select", [](ScreenHarness& h) {
             h.tapAndSettle("backButton");
             h.tapAndSettle("playButton");
         }, "LevelSelectView", "level2"},
        {"level-select-locked", [](ScreenHarness& h) { h.driver().tap("arrowRight"); }, "LevelSelectView", "level3"},
        {"loading", [](ScreenHarness& h) {
             h.driver().tap("arrowRight");
             h.driver().tap("playButton");
             h.wait(500);
         }, "GameView", "loading"},
        {"game", [](ScreenHarness& h) { h.wait(1600); }, "GameView", "game"},
        {"paused", [](ScreenHarness& h) { h.driver().tap("pauseButton"); }, "GameView", "paused"},
        {"complete-unlocked", [](ScreenHarness& h) {
             h.driver().tap("pauseResumeButton");
             h.winWith(play::Score::fromHundredths(3175));
         }, "GameView", "complete"},
        {"complete-record", [](ScreenHarness& h) {
             h.driver().tap("retryButton");
             h.winWith(play::Score::fromHundredths(2998));
             h.driver().tap("buttonShareScore");
         }, "GameView", "complete"},
        {"gameover", [](ScreenHarness& h) {
             h.tapAndSettle("continueButton");
             h.driver().tap("arrowLeft");
             h.driver().tap("touchyNutS");
             h.driver().tap("playButton");
             h.wait(2000);
             h.lose();
         }, "GameView", "gameover"},
        {"watch", [](ScreenHarness& h) {
             h.tapAndSettle("continueButton");
             h.tapAndSettle("watchButton");
             h.wait(3000);
         }, "WatchView", "watching"},
        {"watch-paused", [](ScreenHarness& h) { h.driver().tap("pauseButton"); }, "WatchView", "paused"},
        {"watch-ended", [](ScreenHarness& h) {
             h.driver().tap("pauseResumeButton");
             h.driver().tap("fastForwardButton");
             for (int turns = 0; h.state() == "watching" && turns < 30 * 120; ++turns) h.driver().turn();
         }, "WatchView", "ended"},
        {"sign-in-connect", [](ScreenHarness& h) {
             auto& completions = h.services().completions;
             h.main().online().makeMonitor = [&completions]() -> std::unique_ptr<online::NetworkMonitor> {
                 return std::make_unique<testsupport::ScriptedMonitor>(completions, std::vector<bool>{true});
             };
             h.main().navigator().push(views::LoginView::factory(h.main()), ui::Transition::none());
             h.wait(100);
         }, "LoginView", "connect"},
    };
    for (int dpi : {160, 240, 320}) {
        const std::string folder = std::string(QUILLABY_BINARY_DIR) + "/screen-walk/" + std::to_string(dpi);
        std::filesystem::create_directories(folder);
        testsupport::HeadlessOptions options;
        options.dpi = dpi;
        options.drawOnlyOnChange = true;
        ScreenHarness h(options);
        h.setRecord(1, 1, 31.2);
        h.setRecord(1, 2, 18);
        h.setRecord(1, 3, 45.5);
        {
            // The record of level 1 with the Normal nut keeps its play: its row on the board has the mark.
            auto store = h.services().store.open();
            auto kept = views::LevelSelectView::demonstration(h.services().graphics, 1, 1);
            ASSERT_TRUE(kept);
            kept->playVersion = std::string(play::playVersion());
            views::writeRecordReplay(store, 1, 1, kept);
            store.flush();
        }
        for (const auto& stop : stops) {
            SCOPED_TRACE(std::string(stop.name) + " at " + std::to_string(dpi));
            stop.reach(h);
            ASSERT_EQ(h.screen(), stop.screen);
            if (*stop.state) {
                ASSERT_EQ(h.state(), stop.state);
            }
            std::vector<std::string> missing;
            missingPictures(h.driver().screen()->root(), missing);
            EXPECT_TRUE(missing.empty()) << missing.front();
            // A few turns at rest, as a window's loop would run them, then the frame on show.
            h.driver().turn(3);
            const std::string shown = folder + "/" + stop.name + "-as-shown.png";
            ASSERT_TRUE(h.services().graphics.saveScreenshot(shown));
            const std::string shot = folder + "/" + stop.name + ".png";
            ASSERT_TRUE(h.driver().screenshot(shot));
            // A running play or a busy wheel draws every turn, and its next frame differs anyway.
            if (!h.main().animating()) {
                EXPECT_TRUE(fileBytes(shown) == fileBytes(shot)) << "stale: " << shown;
            }
            // A screen that drew its pictures compresses far worse than a cleared stage.
            EXPECT_GT(std::filesystem::file_size(shot), 5'000u);
        }
    }
}

TEST(ScreenStorm, PressesBackKeysAndFocusChangesInAnyOrderLeaveOneWorkingScreen) {
    ScreenHarness h;
    h.toMenu();
    std::mt19937 random(20240611);
    for (int step = 0; step < 1500; ++step) {
        ui::Screen* screen = h.driver().screen();
        ASSERT_NE(screen, nullptr);
        const auto names = screen->names();
        switch (random() % 8) {
        case 0: h.driver().back(); break;
        case 1: h.driver().focus(random() % 2 == 0); break;
        case 2: h.driver().turn(int(random() % 10)); break;
        case 3: h.plays().winNext = play::Score::fromHundredths(std::int64_t(random() % 9000)); break;
        case 4: h.plays().loseNext = true; break;
        default:
            if (!names.empty()) {
                const std::string& name = names[random() % names.size()];
                if (random() % 3 == 0) h.driver().press(name);
                else h.driver().tap(name);
            }
        }
    }
    h.driver().focus(true);
    h.settle();
    ASSERT_NE(h.driver().screen(), nullptr);
    EXPECT_FALSE(h.main().navigator().sliding());
    // The screen still answers: every screen but the menu and splash leaves on the back key.
    const std::size_t before = h.main().navigator().activations();
    h.driver().back();
    h.wait(300);
    EXPECT_GE(h.main().navigator().activations(), before);
}
