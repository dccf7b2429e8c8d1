// Services: the platform's services for one run of the game, handed by reference to whoever
// needs them. The runtime (or a test harness) builds it; it outlives everything that uses it.
#pragma once
#include "platform/Audio.h"
#include "platform/Browser.h"
#include "platform/Clock.h"
#include "platform/CompletionQueue.h"
#include "platform/CredentialStore.h"
#include "platform/Display.h"
#include "platform/Graphics.h"
#include "platform/LocalStore.h"
#include "platform/Settings.h"
#include "platform/Timers.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class Http;
class Video;
class VideoPlanes;
class Window;

struct Services {
    Clock& clock;
    WallClock& wallClock;
    Timers& timers;
    CompletionQueue& completions;
    DisplayFacts& display;
    Graphics& graphics;
    Audio& audio;
    LocalStore& store;
    CredentialStore& credentials;
    Settings& settings;
    Browser& browser;
    Http* http = nullptr;                    // made by the runtime's second turn, after the first frame
    Window* window = nullptr;                // absent in tests that draw without a window
    std::optional<std::uint32_t> seed;       // --seed: every random choice of a play
    Video* video = nullptr;                  // libmpv's streams; absent where there is no player
    VideoPlanes* videoPlanes = nullptr;      // the stage's hardware video planes
    bool smoothMotion = false;               // plays draw between their updates (real clock)
};

} // namespace platform
