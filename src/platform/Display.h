// DisplayFacts: what the device tells the game about itself. Filled from the command line or the
// real display by the runtime; tests set them directly.
#pragma once
#include <string>

namespace platform {

enum class PlatformKind { Desktop, Ios, Android };

struct DisplayFacts {
    PlatformKind platform = PlatformKind::Desktop;
    int dpi = 160;            // density class: 160, 240 or 320
    int stageWidth = 960;     // physical pixels
    int stageHeight = 640;
    // Stage pixels to a point of the platform's own (a CSS pixel in a browser, as the stage is
    // shown now); 0 where the platform has none, and a point is a layout unit (Android's dp).
    double pointPixels = 0;
    // Stage pixels to a layout unit where the platform decides it (a phone's browser: at least a
    // CSS pixel, as its pictures' density class may be lower than its screen's); 0: the class's.
    double layoutScale = 0;
    bool touchScreen = false;  // fingers are the pointer (a phone's or a tablet's browser)

    // The runtime's platform version text: "IOS ..." on iOS, "AND ..." on Android.
    std::string platformText() const;
    // Layout units (160 dpi) to physical pixels: 1, 1.5 or 2, or the platform's layoutScale.
    double scale() const { return layoutScale > 0 ? layoutScale : dpi / 160.0; }
    // Picture pixels to a layout unit: 1, 1.5 or 2.
    double pictureScale() const { return dpi / 160.0; }
    // The system as its version text tells it, by the first three letters: "AND" or "IOS".
    bool isAndroid() const { return platformText().starts_with("AND"); }
    bool isIOS() const { return platformText().starts_with("IOS"); }
    // A phone or a tablet: held in the hands, pressed by thumbs.
    bool handheld() const { return touchScreen || platform != PlatformKind::Desktop; }
};

// The density class nearest to a measured dots-per-inch value.
int densityClassFor(double measuredDpi);

// The layout scale for a stage shown at `pointPixels` stage pixels a point: a layout unit at least
// a point, but never so large that the stage holds less than 480 x 320 units, nor below the
// density class's own; 0 (the class's) when the platform has no points.
double layoutScaleFor(int dpi, double pointPixels, int stageWidth, int stageHeight);

} // namespace platform
