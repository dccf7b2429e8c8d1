// ScoreIndex: the best score of every uid, nut type and level, in memory, for SqliteScoreStore.
// An open-addressing table of 32-byte slots with the uid's digits packed inside the slot, so a
// lookup usually touches one cache line; a list of uids is looked up with all its slots fetched
// from memory at once rather than one miss after another. Not thread-safe: the store guards it.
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

    // uid: 1 to 32 decimal digits (checked by the caller); keeps the lower value.
    void keepLowest(std::string_view uid, int nutType, int level, std::int64_t hundredths);
    // Appends the entry of each listed uid that has one, in list order.
    void findAll(int nutType, int level, const std::vector<std::string>& uids, std::vector<BestScore>& found) const;
    std::size_t size() const { return count; }

private:
    struct Key {
        std::uint64_t digits[2] = {0, 0};   // one decimal digit per 4 bits
        std::uint8_t length = 0;            // 0 marks an empty slot; leading zeros count
        std::uint8_t nutLevel = 0;
        bool operator==(const Key&) const = default;
    };
    struct Slot {
        Key key;
        std::int64_t hundredths = 0;
    };

    static Key makeKey(std::string_view uid, int nutType, int level);
    static std::uint64_t hash(const Key& key);
    std::size_t probe(const Key& key, std::uint64_t hashed) const;   // the key's slot or the empty one
    void grow();

    std::vector<Slot> slots;   // a power of two, at most half full
    std::size_t count = 0;
};

} // namespace server
