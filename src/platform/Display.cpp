/*
 * Derives the platform text, density class and layout scale from display facts.
 */
#include "platform/Display.h"

#include <algorithm>

namespace platform {

std::string DisplayFacts::platformText() const {
    switch (platform) {
    case PlatformKind::Ios: return "IOS 16.0";
    case PlatformKind::Android: return "AND 13";
    case PlatformKind::Desktop: break;
    }
#ifdef __EMSCRIPTEN__
    return "WEB";   // a desktop's branches, in a browser
#else
    return "Linux";
#endif
}

int densityClassFor(double measuredDpi) {
    if (measuredDpi < 200) return 160;
    if (measuredDpi < 280) return 240;
    return 320;
}

// At dpi 160 on 960 x 640, own is 1 and roomiest 2: pointPixels 1.5 gives 1.5, 3 gives 2, and 1
// gives 0.
double layoutScaleFor(int dpi, double pointPixels, int stageWidth, int stageHeight) {
    const double own = dpi / 160.0;
    if (pointPixels <= own) return 0;
    const double roomiest = std::min(stageWidth / 480.0, stageHeight / 320.0);
    return std::max(own, std::min(pointPixels, roomiest));
}

} // namespace platform
