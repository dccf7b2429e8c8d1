#include "platform/Window.h"

#include "platform/Log.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace platform {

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
    if (isHeadless) setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_ORIENTATIONS, "LandscapeLeft LandscapeRight");
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");   // touches arrive once, as finger events
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw std::runtime_error(std::string("starting SDL video: ") + SDL_GetError());
    if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) logWarning(std::string("starting SDL_image: ") + IMG_GetError());
    if (TTF_Init() != 0) logWarning(std::string("starting SDL_ttf: ") + TTF_GetError());

    facts.platform = options.platform;
    if (options.stage) {
        facts.stageWidth = options.stage->first;
        facts.stageHeight = options.stage->second;
    }
    float measured = 96;
    if (options.dpi) {
        facts.dpi = *options.dpi;
    } else if (!isHeadless && SDL_GetDisplayDPI(0, &measured, nullptr, nullptr) == 0) {
        facts.dpi = densityClassFor(measured);
    }

    const Uint32 flags = isHeadless ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    impl->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    facts.stageWidth, facts.stageHeight, flags);
    if (!impl->window) throw std::runtime_error(std::string("opening the window: ") + SDL_GetError());
    if (!isHeadless) {
        impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        isAccelerated = impl->renderer != nullptr;
    }
    if (!impl->renderer) impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
    if (!impl->renderer) throw std::runtime_error(std::string("making a renderer: ") + SDL_GetError());
    if (!options.stage) {
        // The stage is what the window really got (a phone's screen, a high-density desktop).
        int w = 0, h = 0;
        if (SDL_GetRendererOutputSize(impl->renderer, &w, &h) == 0 && w > 0 && h > 0) {
            facts.stageWidth = w;
            facts.stageHeight = h;
        }
    }
    gfx = std::make_unique<Graphics>(impl->renderer, options.assetDir);
}

Window::~Window() {
    gfx.reset();   // textures go before their renderer
}

void Window::setIdleMode(IdleMode mode) {
    idle = mode;
    if (mode == IdleMode::KeepAwake)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

bool Window::pumpEvents(AppDelegate& app) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            quitRequested = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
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
            if (event.key.repeat) break;
            if (event.key.keysym.scancode == SDL_SCANCODE_ESCAPE || event.key.keysym.scancode == SDL_SCANCODE_AC_BACK)
                app.onBackKey();
            else
                app.onKey(SDL_GetKeyName(event.key.keysym.sym));
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) app.onFocus(true);
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) app.onFocus(false);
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
