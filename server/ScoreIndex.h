// ScoreIndex: the best score of every uid, nut type and level, in memory, for SqliteScoreStore and ScoreFeed.
// An open-addressing table of 24-byte slots with the uid's digits packed inside the slot, so a
// lookup usually touches one cache line; a list of uids is looked up with all its slots fetched
// from memory at once rather than one miss after another. Not thread-safe: the store guards it.
// The table grows into a copy (grownFor) that its one writer builds while readers still use the
// old one, so that readers wait only for the swap.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace server {

struct BestScore;

class ScoreIndex {
public:
    ScoreIndex();

    // uid: 1 to 32 decimal digits (checked by the caller); hundredths: 0 to 2^32 - 1 (others are
    // ignored). Keeps the lower value. Grows the table in place when it must (see grownFor).
    void keepLowest(std::string_view uid, int nutType, int level, std::int64_t hundredths);
    // Appends the entry of each listed uid that has one, in list order.
    void findAll(int nutType, int level, const std::vector<std::string>& uids, std::vector<BestScore>& found) const;
    std::size_t size() const { return count; }

    // Whether adding entries new keys would grow the table, and a copy with room for them.
    bool needsGrowthFor(std::size_t entries) const { return (count + entries) * 4 > slots.size() * 3; }
    ScoreIndex grownFor(std::size_t entries) const;
    std::size_t bytes() const { return slots.capacity() * sizeof(Slot); }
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

    std::vector<Slot> slots;   // a power of two, at most three quarters full
    std::size_t count = 0;
};

} // namespace server
