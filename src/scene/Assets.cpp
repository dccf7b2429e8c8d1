/*
 * Builds file paths from asset names and loads them at the pictures' density.
 */
#include "scene/Assets.h"

#include "platform/Contract.h"

#include <cmath>

namespace scene {

platform::ImagePtr Assets::picture(const std::string& name) {
    QUILLABY_EXPECT_MAIN_THREAD();
    return gfx.loadImage("images/" + name + std::to_string(pictureDpi) + ".png");
}

platform::FontPtr Assets::font(const std::string& name, int size) {
    QUILLABY_EXPECT_MAIN_THREAD();
    // Any name but "Digital" falls back to Marker.
    const char* file = name == "Digital" ? "fonts/Digital.ttf" : "fonts/Marker.otf";
    // At 240 dpi, size 15 gives 22.5, opened as 23.
    return gfx.loadFont(file, static_cast<int>(std::lround(size * density())));
}

} // namespace scene
