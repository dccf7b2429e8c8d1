// Records: the player's best scores as the screens read and show them. A record is stored as a
// real number; the screens take it cut toward zero to two decimals, in decimal, so that a record
// of 1.13 reads "1.13" everywhere (binary arithmetic would cut it to 1.12). A record of the wrong
// type, negative, not finite or absurdly large reads as absent.
#pragma once
#include "platform/LocalStore.h"
#include "play/Replay.h"
#include "play/Score.h"

#include <optional>
#include <string>

namespace views {

inline constexpr std::int64_t largestRecordHundredths = 100'000'000;   // 1,000,000.00

std::string recordKey(int level, int nutType);                // "level_2_3"
std::optional<play::Score> recordFromStore(std::optional<double> stored);
// The record as a row shows it: rounded to the nearest in decimal (an exact half up), to
// decimals = 2 places for a time or 0 for touches; absent where recordFromStore is.
std::optional<play::Score> roundedRecordFromStore(std::optional<double> stored, int decimals);
std::optional<play::Score> readRecord(platform::LocalStore::Session& store, int level, int nutType);

// The play behind each record, kept beside it as replay text under its own key ("replay_2_3").
// Read back only when it parses and is a play of that level and nut type: a missing, broken or
// misplaced replay reads as absent. Writing none clears the key, so a record never keeps the play
// of the record it replaced.
std::string recordReplayKey(int level, int nutType);
std::optional<play::Replay> readRecordReplay(platform::LocalStore::Session& store, int level, int nutType);
void writeRecordReplay(platform::LocalStore::Session& store, int level, int nutType, const std::optional<play::Replay>& replay);

// What a screen says of a kept play, a friend's play or a demonstration it cannot play: one that
// another play version recorded.
inline constexpr const char* otherVersionText = "recorded by another version of the game";
// What the results and the score board say of a score kept until the service can be reached.
inline constexpr const char* sendWhenOnlineText = "will be sent when online";

std::string twoDecimals(play::Score score);   // "31.20", "29.00"
// A place among all stored scores: "1,234th of 56,789", "1st of 1", "22nd of 1,000,001".
std::string placeText(std::uint64_t place, std::uint64_t of);
std::string wholeNumber(play::Score score);   // the nearest whole number, a half going up: 7.5 gives "8"

} // namespace views
