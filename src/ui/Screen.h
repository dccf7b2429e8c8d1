// Screen: one screen of the game, shown by the Navigator. A screen that is covered by another is
// destroyed, and made anew from its push data when it becomes current again.
#pragma once
#include "platform/Events.h"

#include <string>

namespace platform {
class Graphics;
}

namespace ui {

class Screen {
public:
    virtual ~Screen() = default;
    virtual std::string viewName() const = 0;   // "SplashView", "MenuView", ...
    virtual void activate() {}                   // has become the current screen
    virtual void update() {}                     // once per turn of the loop while current
    virtual void draw(platform::Graphics& graphics) = 0;
    virtual void onPointer(const platform::PointerEvent&) {}
    virtual void onBackKey() {}                  // the platform's own back action is always prevented
    virtual void onFocus(bool /*gained*/) {}
};

} // namespace ui
