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

    // The runtime's platform version text: "IOS ..." on iOS, "AND ..." on Android.
    std::string platformText() const;
    // Layout units (160 dpi) to physical pixels: 1, 1.5 or 2.
    double scale() const { return dpi / 160.0; }
    // The system as its version text tells it, by the first three letters: "AND" or "IOS".
    bool isAndroid() const { return platformText().starts_with("AND"); }
    bool isIOS() const { return platformText().starts_with("IOS"); }
};

// The density class nearest to a measured dots-per-inch value.
int densityClassFor(double measuredDpi);

} // namespace platform
