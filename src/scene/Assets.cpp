#include "scene/Assets.h"

#include <cmath>

namespace scene {

platform::ImagePtr Assets::picture(const std::string& name) {
    return gfx.loadImage("images/" + name + std::to_string(pictureDpi) + ".png");
}

platform::FontPtr Assets::font(const std::string& name, int size) {
    const char* file = name == "Digital" ? "fonts/Digital.ttf" : "fonts/Marker.otf";
    return gfx.loadFont(file, static_cast<int>(std::lround(size * density())));
}

} // namespace scene
