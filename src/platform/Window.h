// Window: the SDL window and renderer, and the event pump that feeds an AppDelegate.
// Headless windows use SDL's dummy video driver and the software renderer; a real window asks for
// an accelerated renderer and falls back to software where there is none.
#pragma once
#include "platform/Display.h"
#include "platform/Events.h"
#include "platform/Graphics.h"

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
};

enum class IdleMode { Normal, KeepAwake };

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
    // Delivers every pending platform event. Returns false once the user asked to quit.
    bool pumpEvents(AppDelegate& app);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::unique_ptr<Graphics> gfx;
    DisplayFacts facts;
    bool isHeadless;
    bool isAccelerated = false;
    long long activeFinger = -1;               // the finger that is the pointer, -1 for none
    bool quitRequested = false;
    IdleMode idle = IdleMode::Normal;
};

// Turns an app:/ bundle address into the native path of the file inside the installed assets,
// and a native path into a file:// address (the iOS rule for sound files).
std::string bundleNativePath(const std::string& assetDir, const std::string& bundleAddress);
std::string fileAddress(const std::string& nativePath);

} // namespace platform
