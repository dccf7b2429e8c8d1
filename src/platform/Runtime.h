// Runtime: owns every platform service of one run and runs the main loop. The executable and the
// headless test harness build it the same way; only the seams differ (manual clock, recording
// browser, fixed wall clock).
#pragma once
#include "platform/Http.h"
#include "platform/Services.h"
#include "platform/Video.h"
#include "platform/VideoPlanes.h"
#include "platform/Window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct RuntimeConfig {
    WindowOptions window;
    std::string dataDir;                     // empty: the user's data folder for the game
    Settings settings;
    bool manualClock = false;                // headless runs and tests step time themselves
    // With the manual clock: each turn first waits (up to 2 s of real time for each request) for
    // the answers of the HTTP requests under way, so the clock never outruns the network.
    bool waitForNetwork = false;
    bool recordingBrowser = false;
    bool scriptedVideoPlanes = false;        // tests stand in for a phone's hardware video planes
    std::optional<std::int64_t> wallClockMs; // fixed wall-clock time for tests
    std::optional<std::uint32_t> seed;
    // Draw a frame only when something may have changed (an event, a timer, a completion, an
    // animating application); otherwise the loop sleeps until the next event or timer. Unset: on
    // for the real clock, off for the manual clock, whose runs draw every turn as they always have.
    std::optional<bool> drawOnlyOnChange;
    // Plays drawn between their last two updates. Unset: on for the real clock, off for the
    // manual clock, whose frames each show one update.
    std::optional<bool> smoothMotion;
    // Keep the time each drawn turn spends in update, draw and present (the frame-time benchmark);
    // on the web each is also handed to the page as it is taken. Off, it costs one test a turn.
    bool timeTurns = false;
};

// A headless run: dummy video and audio drivers, the software renderer and the manual clock,
// with the given pictures and data folder at a density class and stage size.
RuntimeConfig headlessConfig(std::string assetDir, std::string dataDir, int dpi, std::pair<int, int> stage);

struct LoopOptions {
    std::optional<std::int64_t> maxTurns;    // stop after this many turns (headless: updates)
    std::string screenshot;                  // PNG of the last frame drawn
    // Called at the start of every turn, before events; a test or script driver steers from here.
    std::function<void()> beforeTurn;
};

class Runtime {
public:
    explicit Runtime(RuntimeConfig config);
    ~Runtime();

    Services& services() { return *serviceRefs; }
    Window& window() { return *win; }
    ManualClock* manualClock() { return manual; }
    const std::string& dataDir() const { return dataFolder; }
    RecordingBrowser* recordingBrowser() { return recorder; }
    FixedWallClock* fixedWallClock() { return fixedWall; }
    ScriptedVideoPlanes* scriptedVideoPlanes() { return scriptedPlanes; }
    Video& video() { return *player; }

    // One turn of the loop: events, due timers, completions, update, draw, present. Returns false
    // when the user asked to quit or the application wants to stop. A quiet turn on the real
    // clock draws nothing and sleeps until the next event or timer instead.
    bool turn(AppDelegate& app, const std::string& screenshot = {});
    // Frames drawn and presented since the start.
    std::int64_t framesDrawn() const { return frames; }
    // With timeTurns: the microseconds of update, draw and present of the last drawn turns (at
    // most turnTimeCapacity), oldest first, and of the present alone (where a GPU renderer does
    // the drawing it was handed); empty otherwise.
    struct TurnTime {
        std::int32_t micros = 0;
        std::int32_t presentMicros = 0;
    };
    static constexpr std::size_t turnTimeCapacity = 1 << 14;
    std::vector<TurnTime> turnTimes() const;
    // The stage message shown for a while after a screenshot, empty when none.
    const std::string& notice() const { return noticeText; }
    // The screen's size changed: the stage takes it at the first turn whose application does not
    // keep its stage (AppDelegate::keepsStage), and keeps its own until then. In the browser the
    // page offers it each turn; tests offer one themselves.
    void offerStage(int width, int height);
    // Turns until quit or maxTurns; returns the process exit status (0).
    int run(AppDelegate& app, const LoopOptions& options);

private:
    void takeOfferedStage(AppDelegate& app);

    std::string dataFolder;
    std::unique_ptr<Clock> clock;
    ManualClock* manual = nullptr;
    std::unique_ptr<WallClock> wallClock;
    FixedWallClock* fixedWall = nullptr;
    std::unique_ptr<Timers> timers;
    CompletionQueue completions;
    std::unique_ptr<Window> win;             // before audio: SDL video starts first
    std::unique_ptr<Audio> audio;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<CredentialStore> credentials;
    Settings settings;
    std::unique_ptr<Browser> browser;
    RecordingBrowser* recorder = nullptr;
    std::unique_ptr<Http::Library> httpLibrary;   // before the Http: curl's global set-up
    std::unique_ptr<Http> http;              // made on the turn after the first frame
    std::unique_ptr<Video> player;
    std::unique_ptr<VideoPlanes> planes;
    ScriptedVideoPlanes* scriptedPlanes = nullptr;
    std::int64_t lastTurnRealMicros = 0;      // a manual clock's pace while a film plays
    bool presented = false;
    bool waitForNetwork = false;
    DisplayFacts display;
    std::unique_ptr<Services> serviceRefs;
    Micros lastPresent = 0;
    bool drawOnlyOnChange = false;
    bool wasAnimating = false;
    bool upright = false;                     // the web: the page is held upright
    std::optional<std::pair<int, int>> offeredStage;   // waiting for the application to let the stage go
    std::int64_t frames = 0;
    bool timeTurns = false;
    std::vector<TurnTime> turnRing;       // a ring of turnTimeCapacity once full
    std::size_t turnNext = 0;
    std::string noticeText;
    ImagePtr noticePicture;
    ScopedTimer noticeTimer;

    void keepTurnTime(std::int64_t micros, std::int64_t presentMicros);
    void takeUserScreenshot();
    void showNotice(const std::string& text);
    void drawNotice(Graphics& graphics);
    void sleepUntilSomethingHappens(bool animating);
};

// The folder of the running executable, with a trailing slash removed.
std::string executableDir();
// The user's data folder for the game (created when missing).
std::string userDataDir();
// The game's assets: beside the executable in a build, in share/quillaby beside its bin when
// installed.
std::string defaultAssetDir();
// The user's pictures folder (the XDG user directory, else ~/Pictures); empty when there is none.
// home and configHome stand for $HOME and $XDG_CONFIG_HOME (either may be empty).
std::string picturesDir(const std::string& home, const std::string& configHome);

} // namespace platform
