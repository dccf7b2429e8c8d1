// DrawScale: how many of the drawing's backing pixels go to one CSS pixel, chosen from how long
// the drawn frames take. It starts at the device's own pixels and steps down (never below one
// backing pixel a CSS pixel) while frames run over their budget, and back up while they have
// room. Only the backing size follows it: the stage, the layout and the presses stay as they are.
// The web window owns one and feeds it every drawn frame; it is plain arithmetic, so it runs and
// is tested on every platform.
//
// No flicker between two sizes: a step up is taken only when the slowest frame of a second or so,
// grown by the next size's share of pixels as if all of its time were pixels, still leaves a
// margin under the budget; and a size that proved too slow is not tried again for a while, twice
// as long at each failure. A frame's cost changes with what it shows (a busy part of a level), so
// the steps down are quick (at the third late frame of a window, as far as the pixels say) and
// the steps up slow (one size at a time, after a second or so of room).
#pragma once

#include <cstddef>
#include <vector>

namespace platform {

class DrawScale {
public:
    static constexpr double frameBudgetMs = 1000.0 / 60;   // a 60 Hz display's frame
    static constexpr std::size_t windowFrames = 20;        // frames judged together
    static constexpr std::size_t lateFrames = 3;           // frames over the budget in a window that step down
    static constexpr std::size_t settleFrames = 3;         // frames ignored after a change (the new backing's first draws)
    static constexpr double upMargin = 0.85;               // a step up must fit within this share of the budget
    static constexpr std::size_t upWindows = 3;            // windows in a row that must have room for a step up
    static constexpr double firstHoldMs = 4000;            // how long a size that was too slow is not tried again, at first
    static constexpr double longestHoldMs = 128000;

    // deviceRatio: the device's pixels per CSS pixel (the most the backing takes).
    explicit DrawScale(double deviceRatio);

    // Backing pixels per CSS pixel now.
    double ratio() const { return levels[level]; }
    // The sizes it moves between, largest first: the device's ratio down to 1 (or the device's
    // ratio alone where it is 1 or less).
    const std::vector<double>& ratios() const { return levels; }

    // One drawn frame took ms (its update, drawing and present) at nowMs (any steady clock, in
    // milliseconds). Returns whether ratio() changed.
    bool frameTook(double ms, double nowMs);

private:
    std::vector<double> levels;
    std::vector<double> heldUntil;   // per level: no step up to it before this time
    std::vector<double> holdMs;      // per level: the next hold, should it prove too slow again
    std::size_t level = 0;
    std::size_t settling = 0;
    std::size_t roomy = 0;           // windows in a row with room for the next size up
    std::size_t late = 0;            // frames of the current window over the budget
    std::vector<double> recent;      // the current window's frame times

    bool step(std::size_t to, double nowMs);
};

} // namespace platform
