// SimTime: time summed over fixed updates of 1/30 s, kept as a count of updates so that sums are
// exact and rounding at the half never depends on accumulated floating-point error.
#pragma once
#include "platform/Clock.h"

#include <cstdint>

namespace scene {

using platform::updatesPerSecond;

struct SimTime {
    std::int64_t updates = 0;

    void advance(std::int64_t count = 1) { updates += count; }
    double seconds() const { return static_cast<double>(updates) / updatesPerSecond; }
    // The whole number of hundredths nearest to the time, halves up: exact integer arithmetic.
    std::int64_t hundredths() const { return (updates * 200 + updatesPerSecond) / (2 * updatesPerSecond); }
    bool atLeastSeconds(int seconds) const { return updates >= std::int64_t(seconds) * updatesPerSecond; }
};

} // namespace scene
