// Context: what every screen element needs from the platform: the renderer for pictures and
// text, the display's density class and the clock (for animations). Made once per run by Main;
// borrowed by every screen and element, so it outlives them all.
#pragma once
#include "platform/Clock.h"
#include "platform/Display.h"
#include "platform/Graphics.h"

#include <string>

namespace ui {

struct Context {
    platform::Graphics& graphics;
    const platform::DisplayFacts& display;
    const platform::Clock& clock;

    // Layout units (a 160 dpi screen) to stage pixels: 1, 1.5 or 2.
    double scale() const { return display.scale(); }
    // The density class whose pictures are shown: 160, 240 or 320.
    int densityClass() const {
        if (display.dpi >= 280) return 320;
        if (display.dpi >= 200) return 240;
        return 160;
    }
    // "images/backGround" -> "images/backGround240.png"; suffix "_down" for pressed pictures.
    std::string densityFile(const std::string& base, const std::string& suffix = {}) const {
        return base + std::to_string(densityClass()) + suffix + ".png";
    }
    // The stage in layout units.
    double stageWidth() const { return display.stageWidth / scale(); }
    double stageHeight() const { return display.stageHeight / scale(); }
    // The platform's points in layout units: what a thumb needs is counted in them.
    double points(double count) const { return display.pointPixels > 0 ? count * display.pointPixels / scale() : count; }
    // The least side of a pressable element's hit area, and how far it stays from the stage's edge.
    double minimumTarget() const { return points(48); }
    double edgeMargin() const { return points(8); }
};

inline constexpr const char* markerFont = "fonts/Marker.otf";

} // namespace ui
