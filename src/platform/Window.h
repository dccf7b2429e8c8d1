// Window: the SDL window and renderer, and the event pump that feeds an AppDelegate.
// Headless windows use SDL's dummy video driver and the software renderer; a real window asks for
// an accelerated renderer and falls back to software where there is none.
//
// The stage keeps its size whatever the window's: the renderer draws it scaled by the largest
// factor that fits, centred, and what is cleared shows as bars beside it. Pointer positions
// arrive in stage pixels. The window's own keys are handled here, before the application sees
// them: F11 and Alt+Enter toggle fullscreen, Ctrl+Q quits as the close button does, F12 asks
// for a screenshot (the runtime takes it).
#pragma once
#include "platform/Display.h"
#include "platform/DrawScale.h"
#include "platform/Events.h"
#include "platform/SdlGraphics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct WindowOptions {
    bool headless = false;
    std::optional<int> dpi;                    // density class; else measured from the display
    std::optional<std::pair<int, int>> stage;  // stage size; else the default window size
    PlatformKind platform = PlatformKind::Desktop;
    std::string title = "Quillaby";
    std::string assetDir;
    bool fullscreen = false;                   // desktop fullscreen from the start
    std::string iconPath;                      // PNG of the window's icon; none when empty
};

enum class IdleMode { Normal, KeepAwake };
enum class Orientation { Landscape, LandscapeRight };   // right: rotated right from the device's default

class Window {
public:
    // Throws std::runtime_error when SDL's video cannot start at all.
    explicit Window(const WindowOptions& options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Graphics& graphics() { return *gfx; }
    const DisplayFacts& display() const { return facts; }
    bool headless() const { return isHeadless; }
    bool accelerated() const { return isAccelerated; }
    void setIdleMode(IdleMode mode);
    IdleMode idleMode() const { return idle; }
    // Which ways up the stage may be shown; a phone turns to it, a desktop window stays as it is.
    void setOrientation(Orientation orientation);
    Orientation orientation() const { return turned; }
    // Delivers every pending platform event. Returns false once the user asked to quit.
    bool pumpEvents(AppDelegate& app);
    // Blocks until an event arrives or timeoutMs passes (negative: no limit). Any thread may
    // wake it early with wake(). Returns whether an event is waiting.
    bool waitEvent(int timeoutMs);
    static void wake();

    // Desktop fullscreen (the stage scaled to the whole display) or a window.
    void setFullscreen(bool fullscreen);
    bool fullscreen() const { return isFullscreen; }
    // Called after every fullscreen change the player made (keys), with the new state.
    std::function<void(bool)> onFullscreenChanged;
    // The window's size in its own pixels; setSize resizes it as the player could.
    std::pair<int, int> size() const;
    void setSize(int width, int height);
    // A new stage size (the page's screen changed): the application lays out on it from the next
    // frame; pointer positions arrive in its pixels.
    void setStage(int width, int height);
    // Stage pixels to one of the browser's CSS pixels as the stage is shown now (scaled to the
    // canvas); 0 outside a browser (DisplayFacts::pointPixels). The drawing's backing resolution
    // does not change it.
    double pointPixels() const;
    // Whether frameDrawn() chooses anything: in a browser, the canvas's backing resolution.
    bool scalesDrawing() const;
    // A drawn frame took ms (update, drawing and present). In a browser the canvas's backing
    // resolution follows the frames (DrawScale): the stage, layout and pointer stay as they are.
    void frameDrawn(double ms);
    std::uint32_t id() const;                  // the platform's number for the window (its events carry it)
    // Shown on screen: false while the window is hidden or minimised (nothing needs drawing).
    bool visible() const { return isVisible; }
    // Whether something outside the application asks for the frame to be drawn again (the
    // window was exposed, resized, shown); cleared by the call.
    bool takeRepaintRequest();
    // Input delivered around the event queue (a script's taps) asks for a frame as an event would.
    void requestRepaint() { repaintWanted = true; }
    // Whether F12 was pressed since the last call.
    bool takeScreenshotRequest();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::unique_ptr<SdlGraphics> gfx;
    DisplayFacts facts;
    bool isHeadless;
    bool isAccelerated = false;
    bool handleWindowKey(const void* keyEvent);
    long long activeFinger = -1;               // the finger that is the pointer, -1 for none
    bool quitRequested = false;
    IdleMode idle = IdleMode::Normal;
    Orientation turned = Orientation::Landscape;
    bool isFullscreen = false;
    bool isVisible = true;
    [[maybe_unused]] bool pageShown = true, pageFocused = true, focusSent = true;   // the web page's focus (web only)
    std::optional<DrawScale> drawScale;       // the canvas's backing resolution (web only)
    bool repaintWanted = true;
    bool screenshotWanted = false;
};

// Turns an app:/ bundle address into the native path of the file inside the installed assets,
// and a native path into a file:// address (the iOS rule for sound files).
std::string bundleNativePath(const std::string& assetDir, const std::string& bundleAddress);
std::string fileAddress(const std::string& nativePath);

} // namespace platform
