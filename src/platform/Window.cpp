/*
 * Runs the program's one link to SDL video: it opens a window, picks a renderer, and turns SDL's
 * event queue into calls on an AppDelegate. Drawing and input share one coordinate space, the
 * stage, whose size in facts also sets the renderer's logical size. A loop sleeps in waitEvent,
 * which leaves the event queued, and then drains the queue with pumpEvents; wake can end the sleep
 * from another thread. Events and setters only raise flags such as repaintWanted and
 * screenshotWanted, which the caller collects through the take functions. Two helpers at the end
 * translate between asset addresses, native paths and file addresses.
 */
#include "platform/Window.h"

#include "platform/Log.h"
#include "platform/Stage.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#ifdef __EMSCRIPTEN__
#include "platform/web/WebPage.h"

#include <emscripten/html5.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace platform {
namespace {

// The event type that wakes a waiting loop; registered with the first window.
std::atomic<Uint32> wakeEventType{0};
// True from the moment wake() claims the right to post until pumpEvents takes the event, so many
// wakes in a row put one event in the queue. Atomic because wake() may run on any thread.
std::atomic<bool> wakePending{false};

// A missing or unreadable icon costs only a warning; the window opens regardless. The surface is
// freed right after the call because SDL keeps its own copy of the icon.
void setIcon(SDL_Window* window, const std::string& path) {
#ifdef __EMSCRIPTEN__
    return;   // the page's icons are its manifest's
#endif
    if (path.empty()) return;
    SDL_Surface* icon = IMG_Load(path.c_str());
    if (!icon) {
        logWarning("loading the window icon " + path + ": " + IMG_GetError());
        return;
    }
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

} // namespace

// Owns the SDL handles and undoes the start-up in reverse: renderer, window, the two helper
// libraries, then the subsystems. It is already complete when the Window constructor's body runs,
// so a throw there still releases whatever was opened; the null checks cover a throw before the
// window or renderer exists.
struct Window::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ~Impl() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        TTF_Quit();
        IMG_Quit();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
};

Window::Window(const WindowOptions& options) : impl(std::make_unique<Impl>()), isHeadless(options.headless) {
    // SDL chooses its video driver while the subsystem starts, so the variable has to be set
    // before SDL_InitSubSystem.
    if (isHeadless) setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_ORIENTATIONS, "LandscapeLeft LandscapeRight");
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");   // touches arrive once, as finger events
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw std::runtime_error(std::string("starting SDL video: ") + SDL_GetError());
    // IMG_Init returns a mask of the formats now ready, hence the test of the PNG bit rather than
    // of zero. Images and fonts failing to start is only logged, whereas video failing throws.
    if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) logWarning(std::string("starting SDL_image: ") + IMG_GetError());
    if (TTF_Init() != 0) logWarning(std::string("starting SDL_ttf: ") + TTF_GetError());

    facts.platform = options.platform;
#ifdef __EMSCRIPTEN__
    facts.touchScreen = qyPageTouch() != 0;
#endif
    if (options.stage) {
        facts.stageWidth = options.stage->first;
        facts.stageHeight = options.stage->second;
    }
    float measured = 96;
    // A given density wins; otherwise the first display is measured. Headless, or when the
    // measurement fails, facts.dpi keeps its default.
    if (options.dpi) {
        facts.dpi = *options.dpi;
    } else if (!isHeadless && SDL_GetDisplayDPI(0, &measured, nullptr, nullptr) == 0) {
        facts.dpi = densityClassFor(measured);
    }

    // Registered once and shared by later windows. SDL answers Uint32(-1) when it has no event
    // numbers left, a value wake() checks for.
    if (wakeEventType == 0) wakeEventType = SDL_RegisterEvents(1);
#ifdef __EMSCRIPTEN__
    // The canvas follows the page; the stage is in the device's pixels, and so is the canvas's
    // backing until slow frames step it down (frameDrawn).
    const Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // The window is sized in CSS pixels while the stage counts device pixels: a stage 1920 wide at
    // a ratio of 2 gives a window 960 wide.
    const int windowWidth = int(facts.stageWidth / qyDevicePixelRatio());
    const int windowHeight = int(facts.stageHeight / qyDevicePixelRatio());
#else
    const Uint32 flags = isHeadless ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
    const int windowWidth = facts.stageWidth, windowHeight = facts.stageHeight;
#endif
    impl->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    windowWidth, windowHeight, flags);
    if (!impl->window) throw std::runtime_error(std::string("opening the window: ") + SDL_GetError());
    setIcon(impl->window, options.iconPath);
    if (!isHeadless) {
#ifdef __EMSCRIPTEN__
        // The browser paces the frames itself (the loop turns once an animation frame).
        impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_ACCELERATED);
#else
        impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
#endif
        isAccelerated = impl->renderer != nullptr;
    }
    // Reached with no renderer in two cases: a headless window, which never asked for an
    // accelerated one, and a real window whose request failed. isAccelerated stays false in both.
    if (!impl->renderer) impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
    if (!impl->renderer) throw std::runtime_error(std::string("making a renderer: ") + SDL_GetError());
    if (!options.stage) {
        // The stage is what the window really got (a phone's screen, a high-density desktop).
        int w = 0, h = 0;
        // Asks the renderer, not the window, because on a high-density display the output has more
        // pixels than the window has units. If the query fails or gives zero, the default stage
        // size stands.
        if (SDL_GetRendererOutputSize(impl->renderer, &w, &h) == 0 && w > 0 && h > 0) {
            facts.stageWidth = std::clamp(w, smallestStageSide, largestStageSide);
            facts.stageHeight = std::clamp(h, smallestStageSide, largestStageSide);
        }
    }
    // The stage's size from here on, whatever the window becomes: SDL scales the drawing to fit,
    // centres it, and maps mouse and finger positions back to the stage (at scale 1 nothing
    // changes, so a headless window draws exactly as without).
    SDL_RenderSetLogicalSize(impl->renderer, facts.stageWidth, facts.stageHeight);
    SDL_SetWindowMinimumSize(impl->window, smallestStageSide, smallestStageSide);
    gfx = std::make_unique<SdlGraphics>(impl->renderer, options.assetDir);
#ifdef __EMSCRIPTEN__
    drawScale.emplace(qyDevicePixelRatio());
#endif
    // Comes last because setFullscreen needs the window to exist.
    if (options.fullscreen) setFullscreen(true);
}

Window::~Window() {
    gfx.reset();   // textures go before their renderer
}

void Window::setOrientation(Orientation orientation) {
    turned = orientation;
    SDL_SetHint(SDL_HINT_ORIENTATIONS, orientation == Orientation::LandscapeRight ? "LandscapeRight" : "LandscapeLeft LandscapeRight");
}

void Window::setIdleMode(IdleMode mode) {
    idle = mode;
#ifdef __EMSCRIPTEN__
    qyKeepAwake(mode == IdleMode::KeepAwake ? 1 : 0);
#endif
    if (mode == IdleMode::KeepAwake)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

// When SDL refuses, isFullscreen keeps its old value and no repaint is requested, so the flag goes
// on matching what is on screen.
void Window::setFullscreen(bool fullscreen) {
    // A headless window only keeps the choice: its frames stay the stage's size.
    if (!isHeadless && SDL_SetWindowFullscreen(impl->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        logWarning(std::string("switching fullscreen: ") + SDL_GetError());
        return;
    }
    isFullscreen = fullscreen;
    repaintWanted = true;
}

std::pair<int, int> Window::size() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(impl->window, &w, &h);
    return {w, h};
}

void Window::setSize(int width, int height) {
    SDL_SetWindowSize(impl->window, width, height);
    repaintWanted = true;
}

// facts and the renderer's logical size must change together: pumpEvents scales finger positions
// by facts, while SDL maps the mouse by the logical size.
void Window::setStage(int width, int height) {
    facts.stageWidth = width;
    facts.stageHeight = height;
    SDL_RenderSetLogicalSize(impl->renderer, width, height);
    repaintWanted = true;
}

double Window::pointPixels() const {
#ifdef __EMSCRIPTEN__
    // The window's size is the canvas's in CSS pixels, whatever its backing resolution.
    int w = 0, h = 0;
    SDL_GetWindowSize(impl->window, &w, &h);
    if (w <= 0 || h <= 0) return 0;
    // The smaller ratio is the scale at which the whole stage fits. A 1920 by 1080 stage in a 960
    // by 600 window has ratios 0.5 and about 0.56, so 0.5 holds and the answer is 2 stage pixels
    // to a CSS pixel.
    return 1 / std::min(double(w) / facts.stageWidth, double(h) / facts.stageHeight);
#else
    return 0;
#endif
}

bool Window::scalesDrawing() const { return drawScale.has_value(); }

void Window::frameDrawn([[maybe_unused]] double ms) {
#ifdef __EMSCRIPTEN__
    if (drawScale && drawScale->frameTook(ms, double(SDL_GetTicks64()))) {
        qyDrawRatio(drawScale->ratio());
        repaintWanted = true;
    }
#endif
}

std::uint32_t Window::id() const { return SDL_GetWindowID(impl->window); }

bool Window::takeRepaintRequest() { return std::exchange(repaintWanted, false); }

bool Window::takeScreenshotRequest() { return std::exchange(screenshotWanted, false); }

bool Window::waitEvent(int timeoutMs) {
    // Passing nullptr makes SDL report the event without removing it, so pumpEvents still finds
    // it.
    return (timeoutMs < 0 ? SDL_WaitEvent(nullptr) : SDL_WaitEventTimeout(nullptr, timeoutMs)) == 1;
}

void Window::wake() {
    // Called from any thread; one wake event at a time is enough to end a wait.
    const Uint32 type = wakeEventType;
    // The exchange stands last so that the flag is claimed only when there is a usable event type;
    // otherwise it would stay set with no event to clear it.
    if (type == 0 || type == Uint32(-1) || wakePending.exchange(true)) return;
    SDL_Event event{};
    event.type = type;
    // A push that was filtered out or failed leaves nothing for pumpEvents to take, so the claim
    // is given back and the next wake() can try again.
    if (SDL_PushEvent(&event) != 1) wakePending = false;
}

// Returns true when the key belongs to the window, in which case pumpEvents keeps it from the
// application.
bool Window::handleWindowKey(const void* keyEvent) {
    const auto& key = *static_cast<const SDL_KeyboardEvent*>(keyEvent);
    const SDL_Keycode sym = key.keysym.sym;
    const Uint16 mods = key.keysym.mod;
    if (sym == SDLK_F11 || ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (mods & KMOD_ALT))) {
        setFullscreen(!isFullscreen);
        // Only the key path notifies; calling setFullscreen directly, as the constructor does,
        // does not.
        if (onFullscreenChanged) onFullscreenChanged(isFullscreen);
        return true;
    }
    if (sym == SDLK_q && (mods & KMOD_CTRL)) {
        quitRequested = true;
        return true;
    }
    if (sym == SDLK_F12) {
        screenshotWanted = true;
        return true;
    }
    return false;
}

bool Window::pumpEvents(AppDelegate& app) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == wakeEventType) {
            // Cleared as soon as the event is taken, so a wake() during the rest of the pump posts
            // a new one. The continue skips the repaint flag: a bare wake does not ask for a
            // frame.
            wakePending = false;
            continue;
        }
        repaintWanted = true;   // whatever the application is told may change what it shows
        switch (event.type) {
        case SDL_QUIT:
            quitRequested = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // SDL can imitate a mouse from touches; those are dropped here, as the finger cases
            // already deliver them.
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) break;
            app.onPointer({event.type == SDL_MOUSEBUTTONDOWN ? PointerEvent::Phase::Down : PointerEvent::Phase::Up,
                           float(event.button.x), float(event.button.y)});
            break;
        case SDL_MOUSEMOTION:
            if (event.motion.which == SDL_TOUCH_MOUSEID) break;
            app.onPointer({PointerEvent::Phase::Move, float(event.motion.x), float(event.motion.y)});
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Only the first finger is the pointer; coordinates come normalised to the window.
            const auto finger = static_cast<long long>(event.tfinger.fingerId);
            if (event.type == SDL_FINGERDOWN && activeFinger < 0) activeFinger = finger;
            // While finger 5 is the pointer, finger 7's events stop here. If 5 lifts first, 7
            // stays ignored until a finger goes down anew.
            if (finger != activeFinger) break;
            const float x = event.tfinger.x * float(facts.stageWidth);
            const float y = event.tfinger.y * float(facts.stageHeight);
            const auto phase = event.type == SDL_FINGERDOWN   ? PointerEvent::Phase::Down
                               : event.type == SDL_FINGERUP ? PointerEvent::Phase::Up
                                                            : PointerEvent::Phase::Move;
            if (phase == PointerEvent::Phase::Up) activeFinger = -1;
            app.onPointer({phase, x, y});
            break;
        }
        case SDL_KEYDOWN:
            // Repeats are dropped before the window's keys are looked at, so holding F11 toggles
            // fullscreen once.
            if (event.key.repeat || handleWindowKey(&event.key)) break;
            if (event.key.keysym.scancode == SDL_SCANCODE_ESCAPE || event.key.keysym.scancode == SDL_SCANCODE_AC_BACK)
                app.onBackKey();
            else
                app.onKey(event.key.keysym.sym == SDLK_TAB && (event.key.keysym.mod & KMOD_SHIFT)
                              ? std::string("Shift+Tab")
                              : std::string(SDL_GetKeyName(event.key.keysym.sym)));
            break;
        case SDL_WINDOWEVENT:
#ifdef __EMSCRIPTEN__
            // A page has the focus while it is shown and its window is the active one: its hiding
            // (another tab, the phone's home screen) is the focus loss, its return the regain.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) pageFocused = true;
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) pageFocused = false;
            if (event.window.event == SDL_WINDOWEVENT_SHOWN) pageShown = true;
            if (event.window.event == SDL_WINDOWEVENT_HIDDEN) pageShown = false;
            // Reports only when the combined state flips: losing focus and then being hidden sends
            // one false, and true follows only once both are back.
            if ((pageFocused && pageShown) != focusSent) {
                focusSent = pageFocused && pageShown;
                app.onFocus(focusSent);
            }
#else
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) app.onFocus(true);
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) app.onFocus(false);
#endif
            switch (event.window.event) {
            case SDL_WINDOWEVENT_HIDDEN:
            case SDL_WINDOWEVENT_MINIMIZED:
                isVisible = false;
                break;
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                isVisible = true;
                repaintWanted = true;
                break;
            default:
                break;
            }
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            app.onBackground(true);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            app.onBackground(false);
            break;
        default:
            break;
        }
    }
    // The flag is not reset here, so after a quit request each later call returns false too.
    // Events queued behind the request are still delivered first.
    return !quitRequested;
}

std::string bundleNativePath(const std::string& assetDir, const std::string& bundleAddress) {
    const std::string scheme = "app:/";
    std::string rest = bundleAddress.rfind(scheme, 0) == 0 ? bundleAddress.substr(scheme.size()) : bundleAddress;
    return assetDir + "/" + rest;
}

std::string fileAddress(const std::string& nativePath) {
    static const char* hex = "0123456789ABCDEF";
    std::string address = "file://";
    for (unsigned char c : nativePath) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            address += char(c);
        } else {
            address += '%';
            address += hex[c >> 4];
            address += hex[c & 15];
        }
    }
    return address;
}

} // namespace platform
