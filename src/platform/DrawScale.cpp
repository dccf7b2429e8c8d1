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
    if (ms > frameBudgetMs) ++late;
    // The third late frame of a window is no spike (a picture loading, the collector): down at
    // once, to the size where the least late of them would fit by its pixels (at least one step;
    // a frame's time that is not pixels makes that a guess on the large side, met by the next).
    if (late >= lateFrames && level + 1 < levels.size()) {
        double leastLate = HUGE_VAL;
        for (double t : recent)
            if (t > frameBudgetMs) leastLate = std::min(leastLate, t);
        std::size_t to = level + 1;
        while (to + 1 < levels.size() &&
               leastLate * (levels[to] / levels[level]) * (levels[to] / levels[level]) > upMargin * frameBudgetMs)
            ++to;
        return step(to, nowMs);
    }
    if (recent.size() < windowFrames) return false;
    const double slowest = *std::max_element(recent.begin(), recent.end());
    recent.clear();
    late = 0;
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
    recent.clear();
    late = 0;
    return true;
}

} // namespace platform
