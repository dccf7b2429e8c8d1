// Replay: one play's pointer input, so that the same binary can play it again with the same
// outcome. As text: a header line with the format version, level, nut type, seed, stage size and
// density, then one pointer event a line, stamped with the number of the play's update that took it:
//
//     quillaby-replay 1 level 1 nut 2 seed 7 stage 960x640 dpi 160
//     41 down 480 320
//     44 move 490.5 322
//     60 up 490.5 322
#pragma once
#include "platform/Events.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace play {

class Replay {
public:
    static constexpr int formatVersion = 1;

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
    std::vector<Event> events;                // in order of their updates

    std::string toText() const;
    // nullopt with a one-line reason for text that is not a replay of this format.
    static std::optional<Replay> parse(std::string_view text, std::string& error);
    static std::optional<Replay> load(const std::string& path, std::string& error);
    bool save(const std::string& path) const;
};

} // namespace play
