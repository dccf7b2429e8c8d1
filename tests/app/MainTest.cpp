// Main: start-up, the options in the local store, music and sound effects, heard through SDL_mixer
// on the dummy audio driver.
#include "app/Main.h"
#include "platform/Log.h"
#include "support/HeadlessGame.h"
#include "ui/Screen.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using testsupport::HeadlessGame;
using testsupport::HeadlessOptions;
using Kind = platform::Audio::Event::Kind;

namespace {

// Launches whole headless games and checks what they play and store, judged mainly by the audio
// history, from which this function takes the file stems of the started sounds in order:
// Sound/menuMusic.mp3 becomes menuMusic. Options are written through a store session and read back
// from the store, and two tests hand a data folder to a game to check what it finds at launch.
// Game logic advances by turns of the loop, while sound is mixed in real time, so the tests that
// listen to the mix also sleep. Clearing the history or the mix peak marks where a measurement
// begins.
std::vector<std::string> started(const platform::Audio& audio) {
    std::vector<std::string> names;
    for (const auto& event : audio.history())
        if (event.kind == Kind::Started) names.push_back(std::filesystem::path(event.address).stem().string());
    return names;
}

// Flushes before the session ends, so that a game started afterwards on the same folder finds the
// value.
void writeOption(platform::LocalStore& store, const char* key, bool value) {
    auto session = store.open();
    session.write(key, value);
    session.flush();
}

} // namespace

TEST(MainStartUp, FreshDeviceTurnsBothOptionsOnAndStartsTheMenuMusic) {
    HeadlessGame game;
    game.launch();
    // Read from the store rather than from Main, so this proves the defaults were written down and
    // not merely assumed.
    auto store = game.headless().services().store.open();
    EXPECT_EQ(store.readBool("options_music"), true);
    EXPECT_EQ(store.readBool("options_sfx"), true);
    const auto history = game.headless().audio().history();
    // Guards front() below, which is undefined on an empty history.
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.front().address, "Sound/menuMusic.mp3");
    EXPECT_TRUE(history.front().music);
    EXPECT_EQ(history.front().loops, 999);
    EXPECT_TRUE(game.main().musicPlaying());
}

TEST(MainStartUp, LaunchPictureStaysTwoSecondsThenTheFirstScreenIsSplashView) {
    HeadlessGame game;
    game.run(1);
    EXPECT_EQ(game.application().main(), nullptr);           // the launch picture comes first
    // The second turn creates Main, but its navigator stays empty while the launch picture is up.
    game.run(1);
    ASSERT_NE(game.application().main(), nullptr);
    EXPECT_EQ(game.main().navigator().current(), nullptr);
    game.run(58);                                              // the 60th turn runs at 1967 ms
    EXPECT_TRUE(game.application().launching());
    // This is turn 61. At about 33.3 ms a turn it runs 60 intervals after the first, at 2000 ms,
    // which is when the launch picture gives way.
    game.run(1);
    ASSERT_FALSE(game.application().launching());
    ASSERT_NE(game.main().navigator().current(), nullptr);
    EXPECT_EQ(game.main().navigator().current()->viewName(), "SplashView");
}

TEST(MainStartUp, MusicOffStaysOffUntilEnabled) {
    HeadlessOptions options;
    // Declared before the game, so it is destroyed after it and the folder outlives its user.
    testsupport::TempDir data;
    options.dataDir = data.path();
    {
        // The block destroys this store before the game opens the same folder.
        platform::LocalStore store(data.path());
        writeOption(store, "options_music", false);
    }
    HeadlessGame game(options);
    game.launch();
    auto& main = game.main();
    EXPECT_FALSE(main.musicOn());
    // Neither a plain request nor a resume may override the stored option; the history has to stay
    // empty from launch onwards.
    main.playMusic();
    main.resumeMusic(true);
    EXPECT_TRUE(started(game.headless().audio()).empty());
    EXPECT_FALSE(main.musicPlaying());

    // Enabling does two things at once: it starts the menu music without a further call and stores
    // the option.
    main.enableMusic();
    EXPECT_EQ(started(game.headless().audio()), std::vector<std::string>{"menuMusic"});
    EXPECT_EQ(game.headless().services().store.open().readBool("options_music"), true);
}

TEST(MainMusic, GameMusicWaitsForAStopAndStartsFromTheTop) {
    HeadlessGame game;
    game.launch();
    auto& main = game.main();
    auto& audio = game.headless().audio();
    // Asking for the game music does not replace music that is already playing. A caller that
    // wants the change has to stop the music first, as the second half does.
    main.playMusic(true);                                      // the menu music keeps playing
    EXPECT_EQ(started(audio), std::vector<std::string>{"menuMusic"});
    main.stopMusic();
    EXPECT_FALSE(main.musicPlaying());
    main.playMusic(true);
    EXPECT_EQ(started(audio), (std::vector<std::string>{"menuMusic", "gameMusic"}));
    main.stopMusic();
    main.stopMusic();                                          // stopping twice is harmless
    main.disableMusic();
    EXPECT_FALSE(main.musicPlaying());
    EXPECT_EQ(game.headless().services().store.open().readBool("options_music"), false);
}

TEST(MainSound, OnlyTheThirteenEffectNamesPlayAndOnlyWhileEnabled) {
    HeadlessGame game;
    game.launch();
    auto& main = game.main();
    auto& audio = game.headless().audio();
    // Removes the menu music's start, so that an empty history below means the name was refused.
    audio.clearHistory();
    // Refused are an empty name, the two music names, a wrong letter case, a number outside the
    // list and a name with its extension. Matching is therefore exact.
    for (const char* name : {"", "menuMusic", "gameMusic", "BUTTONPRESS", "crack4", "buttonpress.mp3"}) {
        SCOPED_TRACE(name);
        main.playSound(name);
        EXPECT_TRUE(audio.history().empty());
    }
    for (const char* name : app::Main::effectNames) main.playSound(name);
    auto names = started(audio);
    // Compares order as well as names, so every effect must have started once and in turn.
    EXPECT_EQ(names, std::vector<std::string>(app::Main::effectNames.begin(), app::Main::effectNames.end()));

    audio.clearHistory();
    main.disableSound();
    main.playSound("success");
    EXPECT_TRUE(audio.history().empty());
    EXPECT_EQ(game.headless().services().store.open().readBool("options_sfx"), false);
    main.enableSound();
    main.playSound("success");
    EXPECT_EQ(started(audio), std::vector<std::string>{"success"});
}

TEST(MainSound, QuickRequestsOverlapAndDisablingLetsAPlayingEffectFinish) {
    HeadlessGame game;
    game.launch();
    auto& main = game.main();
    auto& audio = game.headless().audio();
    // With the music stopped, the mix peak measured below can come only from the two effects.
    main.stopMusic();
    main.playSound("explode1");
    main.playSound("explode1");
    EXPECT_EQ(audio.activeEffects(), 2);                      // both sound, neither cut the other
    main.disableSound();
    // The mixer works on SDL's audio thread in real time, so running game turns would not advance
    // it; the test has to sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(audio.activeEffects(), 2);
    EXPECT_GT(audio.takeMixPeak(), 1000);                      // and they were really mixed
}

TEST(MainSound, TheDevicePausesWhileSilentOrHiddenAndResumesForTheNextSoundWhole) {
    HeadlessGame game;
    game.launch();
    auto& main = game.main();
    auto& audio = game.headless().audio();
    main.stopMusic();
    // One turn of the loop gives the game the chance to notice the silence and pause the device.
    game.run();
    EXPECT_TRUE(audio.devicePaused()) << "nothing sounds";

    main.playSound("explode1");
    // Checked before any turn runs: playSound itself must wake the device, or the start of the
    // effect would be lost.
    EXPECT_FALSE(audio.devicePaused()) << "running again before the effect starts";
    // Throws away the peak gathered so far, so the next reading covers the new effect alone.
    audio.takeMixPeak();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(audio.takeMixPeak(), 1000) << "its start was mixed";

    // Feeds SDL a made-up window event carrying the real window's id, then runs a turn so that the
    // game handles it.
    auto windowEvent = [&](SDL_WindowEventID what) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = game.headless().runtime().window().id();
        event.window.event = Uint8(what);
        SDL_PushEvent(&event);
        game.run();
    };
    windowEvent(SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_TRUE(audio.devicePaused()) << "a hidden window";
    EXPECT_EQ(audio.activeEffects(), 1) << "the effect waits, it is not lost";
    windowEvent(SDL_WINDOWEVENT_RESTORED);
    EXPECT_FALSE(audio.devicePaused());

    // The effect ends in real time. The limit of 10 seconds turns an effect that never ends into a
    // failed check instead of a hang, and the steady clock is not moved by changes to the system
    // time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (audio.activeEffects() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    game.run();
    EXPECT_TRUE(audio.devicePaused()) << "the effect has ended";

    // Held, the mixer's lock is the main thread's; decoding takes it too, so a sound opened now
    // must still load (not wait for the hold forever) and play.
    const platform::Sound fresh = audio.openEffect("Sound/crack1.mp3");
    const auto loadedBy = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!audio.loaded(fresh) && std::chrono::steady_clock::now() < loadedBy) {
        // Turns keep running while waiting, so the game goes on as usual during the load; the
        // sleep gives other threads time.
        game.run();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Stops here if the load timed out, as playing an unloaded sound would make the later checks
    // meaningless.
    ASSERT_TRUE(audio.loaded(fresh));
    game.run();
    EXPECT_TRUE(audio.devicePaused()) << "held again once loaded";
    audio.takeMixPeak();
    EXPECT_FALSE(audio.playEffect(fresh).idle());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(audio.takeMixPeak(), 500) << "and it was mixed";
}

TEST(MainSound, SoundAddressesFollowThePlatformRule) {
    struct Case {
        platform::PlatformKind platform;
        std::string expected;
    };
    const std::string assets = QUILLABY_ASSET_DIR;
    // Desktop and Android use the path relative to the assets, while iOS needs a complete file
    // address built from the asset folder.
    const Case cases[] = {
        {platform::PlatformKind::Desktop, "Sound/menuMusic.mp3"},
        {platform::PlatformKind::Android, "Sound/menuMusic.mp3"},
        {platform::PlatformKind::Ios, platform::fileAddress(assets + "/Sound/menuMusic.mp3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        HeadlessOptions options;
        options.platform = c.platform;
        HeadlessGame game(options);
        game.launch();
        EXPECT_EQ(game.main().isIOS(), c.platform == platform::PlatformKind::Ios);
        EXPECT_EQ(game.main().soundAddress("menuMusic"), c.expected);
        EXPECT_EQ(started(game.headless().audio()), std::vector<std::string>{"menuMusic"});   // and it loads
        game.main().playSound("fail");
        // The music is playing too, yet the count is 1: it covers effects only. It also shows that
        // an effect's address loads on each platform.
        EXPECT_EQ(game.headless().audio().activeEffects(), 1);
    }
}

TEST(MainOptions, SurviveARestart) {
    testsupport::TempDir data;
    HeadlessOptions options;
    options.dataDir = data.path();
    {
        // The block shuts the first game down before the second one opens the same folder, as a
        // real restart would.
        HeadlessGame game(options);
        game.launch();
        game.main().disableMusic();
        game.main().disableSound();
    }
    HeadlessGame again(options);
    again.launch();
    EXPECT_FALSE(again.main().musicOn());
    EXPECT_FALSE(again.main().soundOn());
    EXPECT_TRUE(started(again.headless().audio()).empty());
}

TEST(MainFaults, BrokenSoundFilesStaySilentAndTheRestStillPlay) {
    testsupport::TempDir assets;
    // Works on a full copy of the assets, so that damaging files here leaves the real ones
    // untouched for other tests.
    std::filesystem::copy(QUILLABY_ASSET_DIR, assets.path(), std::filesystem::copy_options::recursive);
    const std::string sound = assets.path() + "/Sound/";
    std::filesystem::remove(sound + "crack1.mp3");                              // missing
    // Opening with trunc already cuts the file to zero bytes; nothing is written to it.
    std::ofstream(sound + "crack2.mp3", std::ios::trunc).flush();               // empty
    std::ofstream(sound + "crack3.mp3", std::ios::trunc) << std::string(5000, '\x5a');   // garbage
    std::ofstream(sound + "menuMusic.mp3", std::ios::trunc) << "not music at all";

    platform::setLogQuiet(true);
    HeadlessOptions options;
    options.assetDir = assets.path();
    HeadlessGame game(options);
    game.launch();
    platform::setLogQuiet(false);
    auto& audio = game.headless().audio();
    EXPECT_TRUE(started(audio).empty());                      // the menu music is silent
    EXPECT_TRUE(game.main().musicPlaying());                   // ...but counts as started
    // drop1 is the one undamaged file of the four. Its start shows that the failures before it did
    // not stop later sounds.
    for (const char* name : {"crack1", "crack2", "crack3", "drop1"}) game.main().playSound(name);
    EXPECT_EQ(started(audio), std::vector<std::string>{"drop1"});
}
