// Replay: one play's pointer input, so that the same binary can play it again with the same
// outcome. As text: a header line with the format version, level, nut type, seed, stage size,
// density and the play version of the build that recorded it, then one pointer event a line,
// stamped with the number of the play's update that took it, and last the update the recording
// ended with (the one that settled the outcome, for a finished play):
//
//     quillaby-replay 2 level 1 nut 2 seed 7 stage 960x640 dpi 160 play 3f09c1d2a4b5e6f7
//     41 down 480 320
//     44 move 490.5 322
//     60 up 490.5 322
//     947 end
//
// Format 1 (no play version, no end line) is still read, for plays recorded before.
#pragma once
#include "platform/Events.h"
#include "play/NutType.h"
#include "scene/SimTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace play {

// The longest play a replay may hold, in updates (30 a second): the Bomb nut explodes after its
// 60 s countdown (every level sets 60), so a won Bomb play ends within 60 s plus the 2 s between
// arrival and the win; the levels set no limit on the Normal and Touchy nuts, so ten times the
// countdown. Both with one second to spare. The score service refuses a longer replay before
// playing it, and a ghost runs no further.
using scene::updatesPerSecond;
inline constexpr std::int64_t longestPlayUpdates(int nutType) {
    const std::int64_t seconds = nutType == nutNumber(NutType::Bomb) ? bombCountdownSeconds + 3 : 10 * bombCountdownSeconds + 3;
    return seconds * updatesPerSecond;
}

class Replay {
public:
    static constexpr int formatVersion = 2;
    static constexpr std::size_t maxPlayVersionLength = 64;   // hex digits

    struct Event {
        std::int64_t update;                  // 1 for the play's first update
        platform::PointerEvent pointer;       // stage pixels
    };

    int level = 1;
    int nutType = 1;
    std::uint32_t seed = 0;
    int stageWidth = 960;
    int stageHeight = 640;
    int dpi = 160;
    std::string playVersion;                  // lower-case hex; empty in a format 1 replay
    std::vector<Event> events;                // in order of their updates
    std::optional<std::int64_t> end;          // the last update recorded; at least the last event's

    // Format 2; a replay without a play version is written with "play 0".
    std::string toText() const;
    // nullopt with a one-line reason for text that is not a replay of format 1 or 2: every field
    // is checked, events must come in the order of their updates, and nothing follows the end.
    static std::optional<Replay> parse(std::string_view text, std::string& error);
    static std::optional<Replay> load(const std::string& path, std::string& error);
    bool save(const std::string& path) const;
};

} // namespace play
