// Assets: pictures and fonts of the play by name, at the density of the screen. A picture "play/NutImg"
// is the file images/play/NutImg<dpi>.png; its pixels are density() times its size in world pixels.
// Fonts are the two embedded ones, "Marker" and "Digital". Main thread only (checked).
// The play's density (dpi(): how much of the level its view shows, so where its presses land) and the
// pictures' (which files load) are one on a play's own device; a play recorded elsewhere keeps the
// density it was recorded at and is drawn with this device's pictures.
#pragma once
#include "platform/Graphics.h"

#include <string>

namespace scene {

class Assets {
public:
    Assets(platform::Graphics& graphics, int dpi) : Assets(graphics, dpi, dpi) {}
    Assets(platform::Graphics& graphics, int dpi, int pictureDpi)
        : gfx(graphics), densityDpi(dpi), pictureDpi(pictureDpi) {}

    // nullptr when the file is missing (Graphics logs it); a sprite without a picture draws nothing.
    platform::ImagePtr picture(const std::string& name);
    // A font at `size` world pixels, opened at the screen's density so that text stays sharp.
    platform::FontPtr font(const std::string& name, int size);

    // Pixels of a picture (and of text) per world pixel.
    double density() const { return pictureDpi / 160.0; }
    // The play's density class, which sizes its view.
    int dpi() const { return densityDpi; }
    platform::Graphics& graphics() { return gfx; }

private:
    platform::Graphics& gfx;
    int densityDpi;
    int pictureDpi;
};

} // namespace scene
