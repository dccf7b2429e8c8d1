/*
 * Holds a sorted multiset as a list of sorted blocks, with each block's last value in lasts and
 * the block sizes in a Fenwick tree. A search picks the block through lasts, then the position
 * inside it; a count adds the sizes of the blocks before. Each change must leave blocks, lasts,
 * sizes and count in agreement. Changing one block's size updates the tree in place, while adding
 * or removing a block shifts the indexes after it and needs a full rebuild.
 */
#include "server/store/ScorePlaces.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace server {
namespace {

std::vector<std::uint32_t> emptyBlock() {
    std::vector<std::uint32_t> block;
    block.reserve(ScorePlaces::blockCapacity);   // exactly: a block never grows past it
    return block;
}

} // namespace

// Returns blocks.size() when value is above everything held, so callers must handle that before
// indexing.
std::size_t ScorePlaces::blockFor(std::uint32_t value) const {
    return static_cast<std::size_t>(std::lower_bound(lasts.begin(), lasts.end(), value) - lasts.begin());
}

// Builds the tree in one pass: each node is complete when reached and then adds its sum to its
// parent, found by adding the lowest set bit. Block sizes 3, 5, 2, 4 give 3, 8, 2, 14 in sizes[1]
// to sizes[4].
void ScorePlaces::rebuildSizes() {
    const std::size_t n = blocks.size();
    sizes.assign(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        sizes[i] += static_cast<std::uint32_t>(blocks[i - 1].size());
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= n) sizes[parent] += sizes[i];
    }
}

// A change of -1 becomes 2^32 - 1 as unsigned, and the wrapping addition then subtracts one.
void ScorePlaces::addToSize(std::size_t block, int change) {
    for (std::size_t i = block + 1; i < sizes.size(); i += i & (~i + 1)) sizes[i] += static_cast<std::uint32_t>(change);
}

// Clears the lowest set bit at each step: with block sizes 3, 5, 2, 4, the sum before block 3 is
// sizes[3] + sizes[2] = 2 + 8 = 10.
std::uint64_t ScorePlaces::sizesBefore(std::size_t block) const {
    std::uint64_t sum = 0;
    for (std::size_t i = block; i > 0; i -= i & (~i + 1)) sum += sizes[i];
    return sum;
}

void ScorePlaces::insert(std::uint32_t value) {
    if (blocks.empty()) {
        blocks.push_back(emptyBlock());
        lasts.push_back(value);
        blocks[0].push_back(value);
        ++count;
        rebuildSizes();
        return;
    }
    // A value above every last one has no block of its own and extends the final block.
    std::size_t at = std::min(blockFor(value), blocks.size() - 1);
    if (blocks[at].size() == blockCapacity) {
        // Split before the insert, so that no block's room ever grows: the upper half moves out.
        auto upper = emptyBlock();
        auto& lower = blocks[at];
        upper.assign(lower.begin() + blockCapacity / 2, lower.end());
        lower.resize(blockCapacity / 2);
        lasts[at] = lower.back();
        // This insertion may move the blocks, so lower must not be used after it; the block is
        // looked up again below.
        blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(at) + 1, std::move(upper));
        lasts.insert(lasts.begin() + static_cast<std::ptrdiff_t>(at) + 1, blocks[at + 1].back());
        if (value > lasts[at]) ++at;
        auto& block = blocks[at];
        block.insert(std::upper_bound(block.begin(), block.end(), value), value);
        lasts[at] = block.back();
        ++count;
        rebuildSizes();
        return;
    }
    auto& block = blocks[at];
    block.insert(std::upper_bound(block.begin(), block.end(), value), value);
    lasts[at] = block.back();
    ++count;
    addToSize(at, 1);
}

void ScorePlaces::erase(std::uint32_t value) {
    // Earlier blocks end below value, so if it is held at all, its first copy is in this block.
    const std::size_t at = blockFor(value);
    if (at == blocks.size()) throw std::logic_error("ScorePlaces: erasing a value it does not hold");
    auto& block = blocks[at];
    const auto found = std::lower_bound(block.begin(), block.end(), value);
    if (found == block.end() || *found != value) throw std::logic_error("ScorePlaces: erasing a value it does not hold");
    block.erase(found);
    --count;
    // An emptied block has to go before back() is read below, and blockFor relies on every block
    // having a last value.
    if (block.empty()) {
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(at));
        lasts.erase(lasts.begin() + static_cast<std::ptrdiff_t>(at));
        rebuildSizes();
        return;
    }
    lasts[at] = block.back();
    // A block under a quarter full joins a neighbour that has room, so that values only ever
    // lowered (every better score takes one out above and puts one in below) cannot leave a trail
    // of nearly empty blocks behind them.
    if (block.size() < blockCapacity / 4) {
        // Joining stops at 384 values, which leaves room for 128 more before a split, so blocks do
        // not keep merging and splitting. A block of 127 joins a neighbour of up to 257.
        const auto fits = [&](std::size_t other) { return blocks[other].size() + block.size() <= blockCapacity * 3 / 4; };
        if (at > 0 && fits(at - 1)) {
            auto& left = blocks[at - 1];
            left.insert(left.end(), block.begin(), block.end());
            lasts[at - 1] = left.back();
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(at));
            lasts.erase(lasts.begin() + static_cast<std::ptrdiff_t>(at));
            rebuildSizes();
            return;
        }
        if (at + 1 < blocks.size() && fits(at + 1)) {
            auto& right = blocks[at + 1];
            // The smaller values go in front, so the right block's last value, and its entry in
            // lasts, stay as they are.
            right.insert(right.begin(), block.begin(), block.end());
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(at));
            lasts.erase(lasts.begin() + static_cast<std::ptrdiff_t>(at));
            rebuildSizes();
            return;
        }
    }
    addToSize(at, -1);
}

// Blocks before the chosen one lie wholly below value. With blocks {100, 200} and {200, 300}, 250
// counts 2 + 1 = 3, and 200 counts 1 because the search stops at its first copy.
std::uint64_t ScorePlaces::countBelow(std::uint32_t value) const {
    const std::size_t at = blockFor(value);
    if (at == blocks.size()) return count;
    const auto& block = blocks[at];
    return sizesBefore(at) + static_cast<std::uint64_t>(std::lower_bound(block.begin(), block.end(), value) - block.begin());
}

std::size_t ScorePlaces::bytes() const {
    std::size_t total = blocks.capacity() * sizeof(blocks[0]) + lasts.capacity() * sizeof(std::uint32_t) +
                        sizes.capacity() * sizeof(std::uint32_t);
    for (const auto& block : blocks) total += block.capacity() * sizeof(std::uint32_t);
    return total;
}

} // namespace server
