// PlayMode: `quillaby --level L --nut N`: one play straight away, without the screens. It hosts
// the Game itself, records or replays its pointer input, and ends with the outcome line when the
// play ends or the frames run out. `--dump-level L` prints the level as built instead.
#pragma once
#include "platform/Runtime.h"
#include "play/Replay.h"

#include <cstdint>
#include <optional>
#include <string>

namespace app {

struct PlayOptions {
    int level = 1;                            // 1 to 3
    int nutType = 1;                          // 1 to 3
    bool outcome = false;                     // print the outcome line at the end
    bool debugPhysics = false;
    std::string record;                       // file to write the replay to, or ""
    std::optional<play::Replay> replay;             // input to play instead of the user's
    std::optional<std::int64_t> frames;       // stop after this many updates
    std::string screenshot;
};

// Returns the process exit status.
int runPlay(platform::Runtime& runtime, const PlayOptions& options);
int runLevelDump(platform::Runtime& runtime, int level, int nutType);

} // namespace app
