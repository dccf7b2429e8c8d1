// LevelDump: the level as the play state has built it, as one JSON object: the world, every body
// in creation order with its fixtures in world pixels, the joints, the holes, the goal and the
// nut's start. For checking layouts against their descriptions.
#pragma once
#include <nlohmann/json.hpp>

namespace play {

class PlayState;

nlohmann::ordered_json dumpLevel(PlayState& play, int level);

} // namespace play
