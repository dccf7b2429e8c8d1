// WatchView: a recorded play shown again with the real play: it ends where the recording did, on
// any stage, and its controls (double speed, pause, resume, restart, back) and music follow the
// game screen's rules. The demonstrations come from the level select, drawn with the device's own
// pictures whatever density they were recorded at.
#include "app/Main.h"
#include "platform/WholeFile.h"
#include "play/Game.h"
#include "play/PlayVersion.h"
#include "support/ScreenHarness.h"
#include "support/ShippedReplays.h"
#include "ui/Picture.h"
#include "views/HighScoreView.h"
#include "views/LevelSelectView.h"
#include "views/Records.h"
#include "views/WatchView.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>

using testsupport::ScreenHarness;

namespace {

views::WatchView& watchView(ScreenHarness& h) { return dynamic_cast<views::WatchView&>(*h.driver().screen()); }

std::string recordedOutcome(int level, int nut) {
    std::string text = platform::readWholeFile(testsupport::shippedFile(level, nut, ".outcome")).value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Watches the replay to its end at double speed; the outcome line, or why there is none.
std::string watchToTheEnd(ScreenHarness& h, play::Replay replay) {
    h.openLevelSelect();
    h.main().navigator().push(views::WatchView::factory(h.main(), {std::move(replay), "Demonstration"}),
                              ui::Transition::none());
    h.driver().turn();
    if (h.state() != "watching") return "not watching: " + h.state();
    if (!h.driver().tap("fastForwardButton")) return h.driver().error();
    for (int turns = 0; h.state() == "watching" && turns < 30 * 300; ++turns) h.driver().turn();
    if (h.state() != "ended") return "still " + h.state();
    return watchView(h).outcome().line();
}

} // namespace

// Every shipped demonstration, watched from the game's own assets, ends on the outcome its play
// recorded, in the same update (a level's three nut types a test, so that they run side by side);
// one is also watched on a stage and density it was not made on.
class WatchViewOutcome : public ::testing::TestWithParam<int> {};

TEST_P(WatchViewOutcome, EveryShippedDemonstrationEndsOnItsRecordedOutcome) {
    const int level = GetParam();
    for (int nut = 1; nut <= 3; ++nut) {
        SCOPED_TRACE("level " + std::to_string(level) + " nut " + std::to_string(nut));
        ScreenHarness h;
        auto demo = views::LevelSelectView::demonstration(h.services().graphics, level, nut);
        ASSERT_TRUE(demo) << "shipped with the assets";
        EXPECT_EQ(watchToTheEnd(h, std::move(*demo)), recordedOutcome(level, nut));
    }
    if (level != 2) return;
    testsupport::HeadlessOptions options;
    options.dpi = 240;
    options.stage = {1280, 720};
    ScreenHarness wide(options);
    auto demo = views::LevelSelectView::demonstration(wide.services().graphics, 2, 3);
    ASSERT_TRUE(demo);
    EXPECT_EQ(watchToTheEnd(wide, std::move(*demo)), recordedOutcome(2, 3));
}

INSTANTIATE_TEST_SUITE_P(Levels, WatchViewOutcome, ::testing::Values(1, 2, 3));

// A recording that stops before the play ends ends the watching there, saying so.
TEST(WatchViewEnd, ARecordingOfAnUnfinishedPlayStopsWhereItStops) {
    ScreenHarness h;
    auto demo = views::LevelSelectView::demonstration(h.services().graphics, 1, 2);
    ASSERT_TRUE(demo);
    demo->end = 200;
    std::erase_if(demo->events, [](const play::Replay::Event& event) { return event.update > 200; });
    const std::string line = watchToTheEnd(h, std::move(*demo));
    EXPECT_NE(line.find("\"result\":\"running\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"frames\":200"), std::string::npos) << line;
    EXPECT_EQ(h.text("labelWatchEnd"), "The recording stops here");
}

// From the level select: the demonstration of the pair shown plays with the game's music; double
// speed runs two updates a turn; pause holds the play and its music; restart goes back to the start
// of the same play; the back key pauses, then leaves for the level select and its music.
TEST(WatchViewControls, PauseResumeRestartDoubleSpeedAndBackToTheLevelSelect) {
    ScreenHarness h;
    h.openLevelSelect();
    ASSERT_TRUE(h.enabled("watchButton"));
    h.tapAndSettle("watchButton");
    ASSERT_EQ(h.screen(), "WatchView");
    EXPECT_EQ(h.state(), "watching");
    EXPECT_EQ(h.driver().music(), "game");
    EXPECT_EQ(h.text("labelWatchPlay"), "Level 1 - Normal Nut");
    const auto updatesOver = [&](int turns) {
        const auto before = watchView(h).game().updateNumber();
        h.driver().turn(turns);
        return watchView(h).game().updateNumber() - before;
    };
    // The updates a turn brings are counted from the clock; a change of pace may shift one.
    EXPECT_NEAR(updatesOver(30), 30, 1);
    h.driver().tap("fastForwardButton");
    EXPECT_TRUE(watchView(h).doubleSpeed());
    EXPECT_FALSE(h.shown("fastForwardButton"));
    EXPECT_NEAR(updatesOver(30), 60, 1);
    EXPECT_GT(watchView(h).routePoints(), 1u) << "the route has points";
    h.driver().tap("normalSpeedButton");
    EXPECT_NEAR(updatesOver(30), 30, 1);

    h.driver().tap("pauseButton");
    EXPECT_EQ(h.state(), "paused");
    EXPECT_EQ(updatesOver(30), 0);
    EXPECT_EQ(h.driver().music(), "game");
    h.driver().tap("pauseResumeButton");
    EXPECT_EQ(h.state(), "watching");
    EXPECT_NEAR(updatesOver(3), 3, 1);

    h.driver().tap("pauseButton");
    h.driver().tap("pauseRestartButton");
    EXPECT_EQ(h.state(), "watching");
    EXPECT_LE(watchView(h).game().updateNumber(), 1);
    EXPECT_LE(watchView(h).routePoints(), 1u) << "the route starts anew";
    h.driver().turn(5);
    EXPECT_NEAR(watchView(h).game().updateNumber(), 5, 1);

    h.driver().focus(false);
    EXPECT_EQ(h.state(), "paused");
    EXPECT_EQ(h.driver().music(), "none");
    h.driver().focus(true);
    EXPECT_EQ(h.driver().music(), "none") << "the music waits for the player";
    h.driver().back();
    h.settle();
    EXPECT_EQ(h.screen(), "LevelSelectView");
    EXPECT_EQ(h.driver().music(), "menu");
}

// The board's own row carries the mark when the record's play is kept (of this build's play) and
// opens it, by keyboard too; a record without one has no mark, one with a play of another version
// a grey one, and says so when pressed.
TEST(WatchViewFromTheBoard, TheOwnRowWithAKeptPlayOpensIt) {
    ScreenHarness h;
    h.setRecord(1, 1, 30.4);
    h.setRecord(1, 2, 20);
    h.setRecord(1, 3, 40);
    {
        auto store = h.services().store.open();
        auto kept = views::LevelSelectView::demonstration(h.services().graphics, 1, 1);
        ASSERT_TRUE(kept);
        kept->playVersion = std::string(play::playVersion());
        views::writeRecordReplay(store, 1, 1, kept);
        kept = views::LevelSelectView::demonstration(h.services().graphics, 1, 3);
        kept->playVersion = "0123456789abcdef";
        views::writeRecordReplay(store, 1, 3, kept);
        store.flush();
    }
    h.open(views::HighScoreView::factory(h.main()));
    ASSERT_TRUE(h.until([&] { return h.text("highScoreContainer").starts_with("You 30.40s"); }, 5));
    EXPECT_TRUE(h.shown("watchMark1"));
    h.driver().tap("touchyNutColour");
    ASSERT_TRUE(h.until([&] { return h.text("highScoreContainer").find("You") != std::string::npos; }, 5));
    for (int place = 1; place <= 6; ++place) EXPECT_FALSE(h.shown("watchMark" + std::to_string(place)));
    // The Bomb's kept play is of another version: its row is marked, and pressed says so.
    h.driver().tap("bombNutColour");
    ASSERT_TRUE(h.until([&] { return h.text("highScoreContainer").find("You") != std::string::npos; }, 5));
    ASSERT_TRUE(h.shown("watchRow2")) << h.text("highScoreContainer");   // 40 s: behind Pimbo's 38.97 s
    EXPECT_FALSE(h.shown("watchFailed"));
    h.driver().tap("watchRow2");
    h.settle();
    EXPECT_EQ(h.screen(), "HighScoreView");
    EXPECT_TRUE(h.shown("watchFailed"));
    EXPECT_EQ(h.text("watchFailed"), views::otherVersionText);
    h.driver().tap("normalNutColour");
    ASSERT_TRUE(h.until([&] { return h.shown("watchRow1"); }, 5));
    // By keyboard, as any button: Tab marks the row, Return presses it.
    for (int keys = 0; keys < 12 && h.driver().screen()->focusedElement() != h.driver().find("watchRow1"); ++keys)
        h.driver().key("Tab");
    ASSERT_EQ(h.driver().screen()->focusedElement(), h.driver().find("watchRow1"));
    h.driver().key("Return");
    h.settle();
    ASSERT_EQ(h.screen(), "WatchView");
    EXPECT_EQ(h.text("labelWatchTitle"), "Your best");
    EXPECT_EQ(h.driver().music(), "game");
}

// The focus lost while the screen slides in: the play waits, paused and silent, for the player.
TEST(WatchViewControls, AFocusLostWhileSlidingInLeavesThePlayPausedAndSilent) {
    ScreenHarness h;
    h.openLevelSelect();
    h.driver().tap("watchButton");
    h.driver().focus(false);
    h.settle();
    ASSERT_EQ(h.screen(), "WatchView");
    EXPECT_EQ(h.state(), "paused");
    EXPECT_EQ(h.driver().music(), "none");
    EXPECT_EQ(watchView(h).game().updateNumber(), 0);
    h.driver().focus(true);
    h.driver().tap("pauseResumeButton");
    EXPECT_EQ(h.state(), "watching");
    EXPECT_EQ(h.driver().music(), "game");
}

// A phone holds its own density's pictures only. A play recorded at 160 dpi on a 960x640 stage,
// watched there at 320 dpi on a phone's stage, still ends as recorded, is drawn with the 320 dpi
// pictures (none is missing, so no stand-in shows) and nothing of it falls outside its fitted area.
TEST(WatchViewDrawing, APlayFromAnotherDensityIsDrawnWithThisDevicesPictures) {
    namespace fs = std::filesystem;
    testsupport::TempDir dir;
    const fs::path source = QUILLABY_ASSET_DIR, target = dir.file("assets");
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        const fs::path relative = fs::relative(entry.path(), source);
        const std::string name = relative.filename().string();
        if (entry.is_directory()) fs::create_directories(target / relative);
        else if (name.find("160") == std::string::npos && name.find("240") == std::string::npos)
            fs::create_symlink(entry.path(), target / relative);
    }
    testsupport::HeadlessOptions options;
    options.dpi = 320;
    options.stage = {2402, 1081};
    options.assetDir = target.string();
    ScreenHarness h(options);
    auto demo = views::LevelSelectView::demonstration(h.services().graphics, 1, 1);
    ASSERT_TRUE(demo);
    ASSERT_EQ(demo->dpi, 160);
    ASSERT_EQ(demo->stageWidth, 960);
    testing::internal::CaptureStderr();
    h.openLevelSelect();
    h.main().navigator().push(views::WatchView::factory(h.main(), {*demo, "Demonstration"}), ui::Transition::none());
    h.driver().turn();
    // Two frames far apart: the play moved between them, what lies beside its area did not.
    const auto frame = [&](const std::string& name) {
        h.driver().turn(150);
        const std::string shot = dir.file(name);
        EXPECT_TRUE(h.services().graphics.saveScreenshot(shot));
        SDL_Surface* loaded = IMG_Load(shot.c_str());
        SDL_Surface* pixels = loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
        SDL_FreeSurface(loaded);
        std::vector<std::uint32_t> rgb;
        for (int y = 0; pixels && y < pixels->h; ++y)
            for (int x = 0; x < pixels->w; ++x) {
                const auto* p = static_cast<const std::uint8_t*>(pixels->pixels) + y * pixels->pitch + x * 4;
                rgb.push_back(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
            }
        SDL_FreeSurface(pixels);
        return rgb;
    };
    const auto early = frame("early.png"), late = frame("late.png");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("loading images/"), std::string::npos) << log;
    ASSERT_EQ(early.size(), std::size_t(2402 * 1081));
    ASSERT_EQ(late.size(), early.size());
    // The fitted area: 960x640 scaled by 1081/640 and centred. Below the caption and the buttons,
    // the screen's background beside it stays as it was.
    const int fittedWidth = int(960.0 * 1081 / 640), left = (2402 - fittedWidth) / 2;
    std::size_t standIn = 0, spilled = 0, moved = 0;
    for (int y = 0; y < 1081; ++y)
        for (int x = 0; x < 2402; ++x) {
            const std::size_t i = std::size_t(y) * 2402 + std::size_t(x);
            if (early[i] == 0xC0287A || late[i] == 0xC0287A) ++standIn;
            const bool beside = x < left - 2 || x > left + fittedWidth + 2;
            if (early[i] != late[i]) ++(beside ? spilled : moved);
        }
    EXPECT_EQ(standIn, 0u) << "the stand-in's ink";
    EXPECT_GT(moved, 10000u) << "the play moves";
    EXPECT_EQ(spilled, 0u) << "the play drawn beside its area";
    h.driver().tap("fastForwardButton");
    for (int turns = 0; h.state() == "watching" && turns < 30 * 300; ++turns) h.driver().turn();
    EXPECT_EQ(watchView(h).outcome().line(), recordedOutcome(1, 1));
}
