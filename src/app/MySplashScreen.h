// MySplashScreen: the launch picture, shown by the runtime while Main starts. The `brackenfold`
// picture of the device's density, at its own size (no scaling), centred on the charity's green.
#pragma once
#include "platform/Graphics.h"

namespace app {

class MySplashScreen {
public:
    static constexpr std::uint32_t background = 0x9BD19B;

    MySplashScreen(platform::Graphics& graphics, int dpi);
    void draw(platform::Graphics& graphics) const;
    bool hasPicture() const { return picture != nullptr; }

private:
    platform::ImagePtr picture;
};

} // namespace app
