// ScorePlaces: every stored value of one nut type and level, kept in order, so that the number of
// values below a given one (a player's place less one) is a few binary searches, not a scan.
// Sorted blocks of at most blockCapacity values, their last values in a vector of their own for
// the search, and a Fenwick tree over the blocks' sizes for the count before a block. A block
// that fills is split in two, so blocks are at least half full after any split: about 8 bytes a
// value (4 for the value, at most as much again for room), far below ScoreIndex's slots. Equal
// values are kept once each (several uids may share a score). Not thread-safe: ScoreIndex's
// owner guards it.
#pragma once
#include <cstdint>
#include <vector>

namespace server {

class ScorePlaces {
public:
    static constexpr std::size_t blockCapacity = 512;

    void insert(std::uint32_t value);
    // Removes one copy of value; a value not held is a programmer's mistake (checked).
    void erase(std::uint32_t value);
    // How many held values are strictly lower than value: equal values share a place.
    std::uint64_t countBelow(std::uint32_t value) const;
    std::uint64_t size() const { return count; }
    // The memory the structure holds, its blocks' reserved room included.
    std::size_t bytes() const;

private:
    std::size_t blockFor(std::uint32_t value) const;   // the first block whose last value is >= value
    void rebuildSizes();                                 // after blocks were added or removed
    void addToSize(std::size_t block, int change);
    std::uint64_t sizesBefore(std::size_t block) const;

    std::vector<std::vector<std::uint32_t>> blocks;      // each sorted, none empty
    std::vector<std::uint32_t> lasts;                     // the last value of each block
    std::vector<std::uint32_t> sizes;                     // Fenwick tree (1-based, in [1..]) over block sizes
    std::uint64_t count = 0;
};

} // namespace server
