// The desktop window: the stage scaled into a window of any size with pointer positions mapped
// back, the window's own keys (fullscreen, quit, screenshot), and the fullscreen choice kept.
#include "support/Headless.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using testsupport::HeadlessOptions;
using testsupport::HeadlessRuntime;
using testsupport::TempDir;

struct Recorder : platform::AppDelegate {
    std::vector<platform::PointerEvent> pointers;
    std::vector<std::string> keys;
    int draws = 0;
    bool moving = false;
    void onPointer(const platform::PointerEvent& event) override { pointers.push_back(event); }
    void onKey(const std::string& key) override { keys.push_back(key); }
    void update() override {}
    void draw(platform::Graphics&) override { ++draws; }
    bool animating() const override { return moving; }
};

// Events go to the newest window: each test's runtime makes its own.
Uint32 currentWindow = 0;
Uint32 windowId() { return currentWindow; }

void pushMouseDown(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.windowID = windowId();
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}

void pushFingerDown(float x, float y) {
    SDL_Event event{};
    event.type = SDL_FINGERDOWN;
    event.tfinger.windowID = windowId();
    event.tfinger.fingerId = 7;
    event.tfinger.x = x;
    event.tfinger.y = y;
    SDL_PushEvent(&event);
}

void pushKey(SDL_Keycode key, Uint16 mods = KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = windowId();
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    event.key.keysym.mod = mods;
    SDL_PushEvent(&event);
}

// A window of each size shows the whole 960x640 stage, as large as fits and centred; a point
// given in window pixels reaches the application where it lies on the stage.
TEST(WindowScaling, PointerPositionsMapBackToTheStageAtEveryWindowSize) {
    struct Case {
        int windowW, windowH;
        int x, y;            // window pixels
        float stageX, stageY;
    };
    const Case cases[] = {
        {960, 640, 100, 200, 100, 200},     // the stage's own size: nothing moves
        {1920, 1280, 1000, 600, 500, 300},  // twice the size
        {480, 320, 240, 160, 480, 320},     // half the size
        {1280, 500, 265, 0, 0, 0},          // wide: bars left and right; the stage starts at x 265
        {1280, 500, 1015, 499, 960, 638},   // ... and ends at 1015 (scale 500/640)
        {960, 1040, 480, 200, 480, 0},      // tall: bars above and below, the stage at y 200
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.windowW << "x" << c.windowH << " at " << c.x << "," << c.y);
        HeadlessRuntime host;
        currentWindow = host.runtime().window().id();
        Recorder app;
        host.runtime().window().setSize(c.windowW, c.windowH);
        host.run(app);
        pushMouseDown(c.x, c.y);
        host.run(app);
        ASSERT_EQ(app.pointers.size(), 1u);
        EXPECT_NEAR(app.pointers[0].x, c.stageX, 2.0);
        EXPECT_NEAR(app.pointers[0].y, c.stageY, 2.0);
        EXPECT_EQ(host.services().graphics.width(), 960);   // the stage keeps its size
        EXPECT_EQ(host.services().graphics.height(), 640);
    }
}

TEST(WindowScaling, AFingerOnAScaledWindowLandsOnTheStageToo) {
    HeadlessRuntime host;
        currentWindow = host.runtime().window().id();
    Recorder app;
    host.runtime().window().setSize(1280, 500);   // stage drawn 750 wide from x 265
    host.run(app);
    pushFingerDown(640.0f / 1280, 0.5f);        // the window's centre is the stage's
    host.run(app);
    ASSERT_EQ(app.pointers.size(), 1u);
    EXPECT_NEAR(app.pointers[0].x, 480, 2.0);
    EXPECT_NEAR(app.pointers[0].y, 320, 2.0);
}

TEST(WindowKeys, WindowKeysAreHandledThereAndOtherKeysReachTheApplication) {
    HeadlessRuntime host;
        currentWindow = host.runtime().window().id();
    Recorder app;
    auto& window = host.runtime().window();
    pushKey(SDLK_F11);
    host.run(app);
    EXPECT_TRUE(window.fullscreen());
    pushKey(SDLK_RETURN, KMOD_LALT);
    host.run(app);
    EXPECT_FALSE(window.fullscreen());
    pushKey(SDLK_F2);
    pushKey(SDLK_q);                             // a plain q is the application's
    host.run(app);
    EXPECT_EQ(app.keys, (std::vector<std::string>{"F2", "Q"}));
    pushKey(SDLK_q, KMOD_LCTRL);
    EXPECT_FALSE(host.runtime().turn(app)) << "Ctrl+Q ends the loop as the close button does";
}

TEST(WindowFullscreen, ThePlayersChoiceIsKeptForTheNextStartAndTheOptionWinsForOneRun) {
    TempDir data;
    HeadlessOptions options;
    options.dataDir = data.path();
    {
        HeadlessRuntime first(options);
        currentWindow = first.runtime().window().id();
        Recorder app;
        EXPECT_FALSE(first.runtime().window().fullscreen());
        pushKey(SDLK_F11);
        first.run(app);
    }
    {
        HeadlessRuntime second(options);
        currentWindow = second.runtime().window().id();
        Recorder app;
        EXPECT_TRUE(second.runtime().window().fullscreen());
        pushKey(SDLK_F11);
        second.run(app);
    }
    {
        HeadlessRuntime third(options);
        EXPECT_FALSE(third.runtime().window().fullscreen());
    }
    options.fullscreen = true;
    {
        HeadlessRuntime once(options);
        EXPECT_TRUE(once.runtime().window().fullscreen());
    }
    options.fullscreen = false;
    HeadlessRuntime after(options);
    EXPECT_FALSE(after.runtime().window().fullscreen()) << "--fullscreen is not a choice to keep";
}

TEST(WindowScreenshot, F12SavesThePictureInThePicturesFolderAndSaysWhereForAWhile) {
    TempDir home;
    std::filesystem::create_directories(home.file("Pictures"));
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    HeadlessRuntime host;
        currentWindow = host.runtime().window().id();
    Recorder app;
    host.run(app);
    pushKey(SDLK_F12);
    host.run(app);
    std::vector<std::filesystem::path> saved;
    for (const auto& entry : std::filesystem::directory_iterator(home.file("Pictures"))) saved.push_back(entry.path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].extension(), ".png");
    EXPECT_GT(std::filesystem::file_size(saved[0]), 0u);
    EXPECT_NE(host.runtime().notice().find("~/Pictures/quillaby-"), std::string::npos) << host.runtime().notice();
    host.run(app, 3 * 30 + 1);
    EXPECT_EQ(host.runtime().notice(), "");
    if (oldHome) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
}

TEST(WindowScreenshot, PicturesFolderFollowsTheUserDirectoriesElsePicturesElseNone) {
    struct Case {
        const char* name;
        const char* userDirsLine;                // nullptr: no user-dirs.dirs
        const char* folderMade;                  // relative to home, nullptr for none
        const char* expected;                    // relative to home; "" for none
    };
    const Case cases[] = {
        {"named folder", "XDG_PICTURES_DIR=\"$HOME/Bilder\"", "Bilder", "Bilder"},
        {"turned off (set to home)", "XDG_PICTURES_DIR=\"$HOME/\"", "Pictures", ""},
        {"named folder missing", "XDG_PICTURES_DIR=\"$HOME/Gone\"", "Pictures", "Pictures"},
        {"no user-dirs, Pictures there", nullptr, "Pictures", "Pictures"},
        {"nothing at all", nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        std::filesystem::create_directories(home.file(".config"));
        if (c.userDirsLine) std::ofstream(home.file(".config/user-dirs.dirs")) << "# made by a test\n" << c.userDirsLine << "\n";
        if (c.folderMade) std::filesystem::create_directories(home.file(c.folderMade));
        const std::string expected = *c.expected ? home.file(c.expected) : std::string();
        EXPECT_EQ(platform::picturesDir(home.path(), ""), expected);
    }
}

} // namespace
