// ScoreIndex: the best score of every uid, nut type and level, in memory, for SqliteScoreStore and ScoreFeed.
// An open-addressing table of 24-byte slots with the uid's digits packed inside the slot, so a
// lookup usually touches one cache line; a list of uids is looked up with all its slots fetched
// from memory at once rather than one miss after another. Not thread-safe: the store guards it.
// The table grows into a copy (grownFor) that its one writer builds while readers still use the
// old one, so that readers wait only for the swap. Beside the table, the values of each nut type
// and level in order (ScorePlaces), for a player's place among all stored scores.
#pragma once
#include "server/store/ScorePlaces.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

struct BestScore;

// A player's place among the stored scores of one nut type and level: 1 for the lowest; equal
// scores share a place, so place is one more than the number of lower scores.
struct ScorePlace {
    std::uint64_t place = 0;
    std::uint64_t of = 0;               // stored scores of that nut type and level
    std::int64_t hundredths = 0;        // the player's own
};

// One of a player's best scores.
struct PairBest {
    int nutType = 0;
    int level = 0;
    std::int64_t hundredths = 0;
};

class ScoreIndex {
public:
    ScoreIndex();

    // uid: 1 to 32 decimal digits (checked by the caller); hundredths: 0 to 2^32 - 1 (others are
    // ignored). Keeps the lower value. Grows the table in place when it must (see grownFor).
    void keepLowest(std::string_view uid, int nutType, int level, std::int64_t hundredths);
    // Appends the entry of each listed uid that has one, in list order.
    void findAll(int nutType, int level, const std::vector<std::string>& uids, std::vector<BestScore>& found) const;
    std::size_t size() const { return count; }
    // Nothing when uid has no score there (or nutType, level or uid is not a valid one).
    std::optional<ScorePlace> placeOf(std::string_view uid, int nutType, int level) const;
    // Every best score of uid, nut type 1 to 3 within level 1 to 3.
    std::vector<PairBest> bestsOf(std::string_view uid) const;

    // Whether adding entries new keys would grow the table, and a copy with room for them. The
    // copy holds the table alone: the places are moved over (takePlacesFrom) when it replaces
    // this one, under the owner's exclusive lock, rather than copied while readers read them.
    bool needsGrowthFor(std::size_t entries) const { return (count + entries) * 4 > slots.size() * 3; }
    ScoreIndex grownFor(std::size_t entries) const;
    void takePlacesFrom(ScoreIndex& replaced) { places = std::move(replaced.places); replaced.places = {}; }
    std::size_t bytes() const { return slots.capacity() * sizeof(Slot); }
    std::size_t placeBytes() const;
    // Gives the table's memory back to the system a piece at a time and empties the index: one
    // release of a large table holds the process's memory map long enough to stall other threads.
    void releaseGradually();

private:
    struct Slot {
        std::uint64_t digits[2] = {0, 0};   // one decimal digit per 4 bits
        std::uint32_t hundredths = 0;
        std::uint8_t length = 0;            // 0 marks an empty slot; leading zeros count
        std::uint8_t nutLevel = 0;
        bool sameKey(const Slot& other) const {
            return digits[0] == other.digits[0] && digits[1] == other.digits[1] && length == other.length &&
                   nutLevel == other.nutLevel;
        }
    };

    static Slot makeKey(std::string_view uid, int nutType, int level);
    static std::uint64_t hash(const Slot& key);
    std::size_t probe(const Slot& key, std::uint64_t hashed) const;   // the key's slot or the empty one
    void rehashInto(ScoreIndex& target) const;

    static std::size_t pairOf(int nutType, int level) { return static_cast<std::size_t>((nutType - 1) * 3 + level - 1); }
    static bool isPair(int nutType, int level) { return nutType >= 1 && nutType <= 3 && level >= 1 && level <= 3; }

    std::vector<Slot> slots;   // a power of two, at most three quarters full
    std::size_t count = 0;
    std::array<ScorePlaces, 9> places;   // by pairOf: every slot's value of that pair, once each
};

} // namespace server
