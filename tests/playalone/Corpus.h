// The corpus of plays that every build of the play must play alike: the level replays as they are
// and cut short, and generated plays over every level and nut type (random taps, random drags,
// and the level replays with their presses moved a little). Each play gives one line: its name, its
// outcome line, and a digest of every body's position, angle and velocities every 30 updates, so
// that two builds' lines can be compared byte for byte and the first update that differs named.
#pragma once
#include "play/Replay.h"

#include <optional>
#include <string>
#include <vector>

namespace playalone {

struct CorpusPlay {
    std::string name;
    play::Replay replay;
    std::int64_t updateLimit;
};

// The nine level replays in DIR (level1-nut1 ... level3-nut3), in that order; nullopt, with the
// reason on stderr, when one cannot be read.
std::optional<std::vector<play::Replay>> loadLevelReplays(const std::string& dir);

// The plays, in a fixed order, from the nine level replays.
std::vector<CorpusPlay> makeCorpus(const std::vector<play::Replay>& levelReplays);

// "name {outcome} digests d30 d60 ..." (each digest 8 hex digits).
std::string playCorpusLine(const CorpusPlay& play);

// Where two corpus outputs first differ, as one line for a person ("" when they are the same).
std::string firstDifference(const std::string& expected, const std::string& actual);

// What to do when this build plays a recorded play differently, for the line after the difference.
inline constexpr const char* playChangedAdvice =
    "this build plays the recorded plays differently: if the change is meant, raise playRules in "
    "src/play/PlayRules.h and make the corpus, the nine replays and the demonstrations anew with "
    "tools/make_plays.sh; if not, the change broke the play";

} // namespace playalone
