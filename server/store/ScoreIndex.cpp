/*
 * Keeps the lowest value per key in an open-addressing table and mirrors the values of the ranked
 * pairs in sorted places, so the two must change together. A call packs its arguments into a key,
 * hashes it and probes for the key's slot or the empty one where it would go; a length of 0 tells
 * them apart. Growth rehashes into a larger table, which takes over the places before it replaces
 * the old one. Nothing here locks, so a write needs the index to itself.
 */
#include "server/store/ScoreIndex.h"

#include "server/store/ScoreStore.h"

#include <algorithm>
#include <bit>
#include <limits>

#include <sys/mman.h>
#include <unistd.h>

namespace server {

ScoreIndex::ScoreIndex() : slots(1024) {}

// Length belongs to the key because digits alone are ambiguous: "7" and "70" both pack to 7, the
// first digit taking the lowest 4 bits. Nut type 2 on level 3 gives nutLevel 11.
ScoreIndex::Slot ScoreIndex::makeKey(std::string_view uid, int nutType, int level) {
    Slot key;
    key.length = static_cast<std::uint8_t>(uid.size());
    key.nutLevel = static_cast<std::uint8_t>(nutType * 4 + level);
    // findAll packs a uid before checking its length, so without the bound of 32 a longer one
    // would index past digits.
    for (std::size_t i = 0; i < uid.size() && i < 32; ++i)
        key.digits[i / 16] |= (static_cast<std::uint64_t>(uid[i] - '0') & 0xf) << (4 * (i % 16));
    return key;
}

std::uint64_t ScoreIndex::hash(const Slot& key) {
    // Two rounds of a 64-bit multiply-xorshift mix over both halves and the small fields.
    std::uint64_t h = key.digits[0] ^ (key.digits[1] * 0x9e3779b97f4a7c15ULL) ^
                      (static_cast<std::uint64_t>(key.length) << 56) ^ (static_cast<std::uint64_t>(key.nutLevel) << 48);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// The walk ends only at a match or an empty slot, so the table must never be full. The mask wraps
// correctly only for a power of two.
std::size_t ScoreIndex::probe(const Slot& key, std::uint64_t hashed) const {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hashed & mask;; at = (at + 1) & mask)
        if (slots[at].length == 0 || slots[at].sameKey(key)) return at;
}

void ScoreIndex::keepLowest(std::string_view uid, int nutType, int level, std::int64_t hundredths) {
    if (uid.empty() || uid.size() > 32) return;
    if (hundredths < 0 || hundredths > std::numeric_limits<std::uint32_t>::max()) return;
    // Growing replaces slots, so it must come before the reference below is taken. With 1024 slots
    // the 769th entry triggers it: 769 * 4 = 3076 exceeds 3072.
    if (needsGrowthFor(1)) {
        ScoreIndex bigger = grownFor(1);
        bigger.takePlacesFrom(*this);
        *this = std::move(bigger);
    }
    const Slot key = makeKey(uid, nutType, level);
    Slot& slot = slots[probe(key, hash(key))];
    const auto value = static_cast<std::uint32_t>(hundredths);
    const bool ranked = isPair(nutType, level);
    if (slot.length == 0) {
        slot = key;
        slot.hundredths = value;
        ++count;
        if (ranked) places[pairOf(nutType, level)].insert(value);
    } else if (value < slot.hundredths) {
        // The slot still holds the old value here, which is how the right copy is found and
        // removed; overwriting the slot first would lose it.
        if (ranked) {
            places[pairOf(nutType, level)].erase(slot.hundredths);
            places[pairOf(nutType, level)].insert(value);
        }
        slot.hundredths = value;
    }
}

std::optional<ScorePlace> ScoreIndex::placeOf(std::string_view uid, int nutType, int level) const {
    if (uid.empty() || uid.size() > 32 || !isPair(nutType, level)) return std::nullopt;
    const Slot key = makeKey(uid, nutType, level);
    const Slot& slot = slots[probe(key, hash(key))];
    if (slot.length == 0) return std::nullopt;
    const ScorePlaces& pair = places[pairOf(nutType, level)];
    // With 500, 700, 700 and 900 stored, a player at 700 has one lower value and so place 2 of 4.
    return ScorePlace{pair.countBelow(slot.hundredths) + 1, pair.size(), slot.hundredths};
}

std::vector<PairBest> ScoreIndex::bestsOf(std::string_view uid) const {
    std::vector<PairBest> found;
    if (uid.empty() || uid.size() > 32) return found;
    for (int nutType = 1; nutType <= 3; ++nutType) {
        for (int level = 1; level <= 3; ++level) {
            const Slot key = makeKey(uid, nutType, level);
            const Slot& slot = slots[probe(key, hash(key))];
            if (slot.length != 0) found.push_back({nutType, level, slot.hundredths});
        }
    }
    return found;
}

std::size_t ScoreIndex::placeBytes() const {
    std::size_t total = 0;
    for (const auto& pair : places) total += pair.bytes();
    return total;
}

void ScoreIndex::findAll(int nutType, int level, const std::vector<std::string>& uids,
                         std::vector<BestScore>& found) const {
    constexpr std::size_t batch = 64;
    Slot keys[batch];
    std::uint64_t hashes[batch];
    const std::size_t mask = slots.size() - 1;
    for (std::size_t start = 0; start < uids.size(); start += batch) {
        const std::size_t n = std::min(batch, uids.size() - start);
        for (std::size_t i = 0; i < n; ++i) {
            keys[i] = makeKey(uids[start + i], nutType, level);
            hashes[i] = hash(keys[i]);
            __builtin_prefetch(&slots[hashes[i] & mask]);
        }
        // The second pass starts once the whole batch is prefetched, so the memory reads overlap.
        // Invalid uids were hashed too and are dropped only here.
        for (std::size_t i = 0; i < n; ++i) {
            if (uids[start + i].empty() || uids[start + i].size() > 32) continue;
            const Slot& slot = slots[probe(keys[i], hashes[i])];
            if (slot.length != 0) found.push_back({uids[start + i], slot.hundredths});
        }
    }
}

ScoreIndex ScoreIndex::grownFor(std::size_t entries) const {
    ScoreIndex bigger;
    // The + 1 makes up for the division rounding down: 768 entries and one more give 1025 + 1,
    // rounded up to 2048 slots.
    const std::size_t wanted = std::bit_ceil((count + entries) * 4 / 3 + 1);
    bigger.slots.assign(std::max({wanted, slots.size() * 2, std::size_t{1024}}), Slot{});
    rehashInto(bigger);
    return bigger;
}

void ScoreIndex::releaseGradually() {
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(slots.data());
    const auto end = begin + slots.size() * sizeof(Slot);
    constexpr std::uintptr_t piece = 1 << 20;
    // Only whole pages inside the table are dropped, since the pages at its ends may hold other
    // data. The contents are lost at once, so no reader may still use the table.
    for (auto at = (begin + pageSize - 1) & ~(pageSize - 1); at + pageSize <= end; at += piece)
        madvise(reinterpret_cast<void*>(at), std::min(piece, (end & ~(pageSize - 1)) - at), MADV_DONTNEED);
    std::vector<Slot>().swap(slots);
    count = 0;
    places = {};
}

void ScoreIndex::rehashInto(ScoreIndex& target) const {
    // Keys are unique, so each probe of an empty, large enough target ends at a free slot.
    for (const Slot& slot : slots)
        if (slot.length != 0) target.slots[target.probe(slot, hash(slot))] = slot;
    target.count = count;
}

} // namespace server
