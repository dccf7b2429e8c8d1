#include "platform/DrawScale.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

// Each step down draws about 72% of the pixels of the size above it, or a little more, so that
// the steps are even from the device's ratio to the floor.
constexpr double largestStep = 0.85;

} // namespace

DrawScale::DrawScale(double deviceRatio) {
    if (!(deviceRatio > 0) || !std::isfinite(deviceRatio)) deviceRatio = 1;
    const double floor = std::min(1.0, deviceRatio);
    const int steps = int(std::ceil(std::log(floor / deviceRatio) / std::log(largestStep) - 1e-9));
    for (int i = 0; i < steps; ++i) levels.push_back(deviceRatio * std::pow(floor / deviceRatio, double(i) / steps));
    levels.push_back(floor);
    heldUntil.assign(levels.size(), 0);
    holdMs.assign(levels.size(), firstHoldMs);
    recent.reserve(windowFrames);
}

bool DrawScale::frameTook(double ms, double nowMs) {
    if (settling > 0) {
        --settling;
        return false;
    }
    recent.push_back(ms);
    if (recent.size() < windowFrames) return false;
    std::sort(recent.begin(), recent.end());
    // The third slowest: a frame or two that load a picture or meet the collector are not the
    // drawing's size.
    const double slow = recent[windowFrames - 3];
    const double slowest = recent.back();
    recent.clear();

    if (slow > frameBudgetMs && level + 1 < levels.size()) {
        // Far over the budget, two steps at once: the floor is reached in a few windows.
        const std::size_t by = slow > 1.5 * frameBudgetMs ? 2 : 1;
        return step(std::min(level + by, levels.size() - 1), nowMs);
    }
    if (level == 0 || nowMs < heldUntil[level - 1]) return false;
    const double grow = (levels[level - 1] / levels[level]) * (levels[level - 1] / levels[level]);
    roomy = slowest * grow < upMargin * frameBudgetMs ? roomy + 1 : 0;
    return roomy >= upWindows && step(level - 1, nowMs);
}

bool DrawScale::step(std::size_t to, double nowMs) {
    if (to > level) {
        // The size left for being too slow waits before it is tried again, longer each time.
        heldUntil[level] = nowMs + holdMs[level];
        holdMs[level] = std::min(longestHoldMs, holdMs[level] * 2);
    }
    level = to;
    settling = settleFrames;
    roomy = 0;
    return true;
}

} // namespace platform
