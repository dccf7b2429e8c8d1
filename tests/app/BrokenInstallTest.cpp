// A broken install: with a button's pictures missing from the assets, the game names the file
// once on stderr, the button shows a stand-in of its skin's minimum size, and it still works.
#include "app/Main.h"
#include "support/ScreenHarness.h"
#include "ui/Picture.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testsupport::HeadlessOptions;
using testsupport::ScreenHarness;
using testsupport::TempDir;

// The shipped assets, linked file by file, without the files named.
std::string assetsWithout(const TempDir& dir, const std::vector<std::string>& left) {
    const fs::path source = QUILLABY_ASSET_DIR, target = dir.file("assets");
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        const fs::path relative = fs::relative(entry.path(), source);
        if (entry.is_directory()) {
            fs::create_directories(target / relative);
        } else if (std::find(left.begin(), left.end(), relative.string()) == left.end()) {
            fs::create_symlink(entry.path(), target / relative);
        }
    }
    return target.string();
}

TEST(BrokenInstall, AMissingButtonPictureIsNamedOnceAndLeavesAStandInThatStillWorks) {
    TempDir dir;
    HeadlessOptions options;
    options.assetDir = assetsWithout(dir, {"images/buttons/playButton160.png", "images/buttons/playButton160_down.png"});
    testing::internal::CaptureStderr();
    ScreenHarness h(options);
    h.toMenu();
    h.wait(300);
    ASSERT_TRUE(h.shown("playButton"));
    auto* button = h.driver().screen()->find("playButton");
    const auto box = button->getBounds();
    EXPECT_EQ(box.w, 48);                        // the skin's minimum size
    EXPECT_EQ(box.h, 48);

    // The stand-in is on the stage where the button is.
    const auto centre = h.driver().screen()->stageCentre(*button);
    ASSERT_TRUE(h.services().graphics.saveScreenshot(dir.file("menu.png")));
    SDL_Surface* shot = SDL_ConvertSurfaceFormat(IMG_Load(dir.file("menu.png").c_str()), SDL_PIXELFORMAT_RGBA32, 0);
    ASSERT_NE(shot, nullptr);
    const auto* pixel = static_cast<const std::uint8_t*>(shot->pixels) + int(centre.y) * shot->pitch + int(centre.x) * 4;
    EXPECT_NEAR(pixel[0], 0xC0, 40);             // the stand-in's crossed ink in the middle
    EXPECT_NEAR(pixel[1], 0x28, 40);
    EXPECT_NEAR(pixel[2], 0x7A, 40);
    SDL_FreeSurface(shot);

    h.tapAndSettle("playButton");
    EXPECT_EQ(h.screen(), "LevelSelectView");
    h.driver().back();
    h.settle();
    h.wait(300);
    const std::string log = testing::internal::GetCapturedStderr();
    std::size_t named = 0;
    for (auto at = log.find("loading images/buttons/playButton160.png"); at != std::string::npos;
         at = log.find("loading images/buttons/playButton160.png", at + 1))
        ++named;
    EXPECT_EQ(named, 1u) << log;
}

} // namespace
