// Assets: pictures and fonts of the play by name, at the density of the screen. A picture "play/NutImg"
// is the file images/play/NutImg<dpi>.png; its pixels are density() times its size in world pixels.
// Fonts are the two embedded ones, "Marker" and "Digital". Main thread only.
#pragma once
#include "platform/Graphics.h"

#include <string>

namespace scene {

class Assets {
public:
    Assets(platform::Graphics& graphics, int dpi) : gfx(graphics), densityDpi(dpi) {}

    // nullptr when the file is missing (Graphics logs it); a sprite without a picture draws nothing.
    platform::ImagePtr picture(const std::string& name);
    // A font at `size` world pixels, opened at the screen's density so that text stays sharp.
    platform::FontPtr font(const std::string& name, int size);

    double density() const { return densityDpi / 160.0; }
    int dpi() const { return densityDpi; }
    platform::Graphics& graphics() { return gfx; }

private:
    platform::Graphics& gfx;
    int densityDpi;
};

} // namespace scene
