// NutType: the three nuts a level can be played with. Their numbers (1, 2, 3) are what the command
// line, replays, stored records and the score service use.
#pragma once
#include <optional>

namespace play {

enum class NutType {
    Normal = 1,   // scored in seconds
    Touchy = 2,   // cracks a little with every touch and breaks at the level's limit; scored in touches
    Bomb = 3,     // goes off when its countdown runs out; scored in seconds
};

// The Bomb's countdown, in seconds: every level starts from it (ALevel), and it bounds a Bomb play.
inline constexpr int bombCountdownSeconds = 60;

constexpr int nutNumber(NutType type) { return static_cast<int>(type); }
// nullopt for a number other than 1, 2 or 3.
constexpr std::optional<NutType> nutTypeFromNumber(int number) {
    if (number < 1 || number > 3) return std::nullopt;
    return static_cast<NutType>(number);
}

} // namespace play
