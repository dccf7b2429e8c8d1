// The drawing's backing resolution chosen from frame times: down while frames run over their
// budget, never below one pixel a CSS pixel, back up where frames have room, without flicker.
#include "platform/DrawScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using platform::DrawScale;

// A device whose frame costs fixedMs plus perPixelMs for each CSS pixel's worth of backing
// (ratio squared); frames follow one another at the display's pace or slower.
struct Device {
    DrawScale scale;
    double nowMs = 0;
    int changes = 0;
    std::vector<double> ratios;   // the ratio each frame was drawn at
    std::vector<double> costs;

    explicit Device(double deviceRatio) : scale(deviceRatio) {}

    void run(int frames, const std::function<double(double ratio)>& cost) {
        for (int i = 0; i < frames; ++i) {
            const double ms = cost(scale.ratio());
            ratios.push_back(scale.ratio());
            costs.push_back(ms);
            nowMs += std::max(ms, DrawScale::frameBudgetMs);
            if (scale.frameTook(ms, nowMs)) ++changes;
        }
    }
    int changesIn(std::size_t from) const {
        int n = 0;
        for (std::size_t i = std::max<std::size_t>(from, 1); i < ratios.size(); ++i) n += ratios[i] != ratios[i - 1];
        return n;
    }
    double p95From(std::size_t from) const {
        std::vector<double> tail(costs.begin() + std::ptrdiff_t(from), costs.end());
        std::sort(tail.begin(), tail.end());
        return tail[tail.size() * 95 / 100];
    }
};

std::function<double(double)> pixels(double fixedMs, double perPixelMs) {
    return [=](double ratio) { return fixedMs + perPixelMs * ratio * ratio; };
}

TEST(DrawScale, SettlesAtTheLargestSizeThatKeepsUpAndStaysThere) {
    struct Case {
        const char* why;
        double deviceRatio, fixedMs, perPixelMs;
        double lowest, highest;   // where it must come to rest
    };
    const Case cases[] = {
        {"room at the device's pixels", 2.625, 0.6, 1.0, 2.625, 2.625},
        {"this machine's software drawing: too slow above about 1.4", 2.625, 7.0, 4.2, 1.0, 1.45},
        {"too slow even at CSS pixels: the floor, not below", 2.625, 20.0, 10.0, 1.0, 1.0},
        {"a device of one pixel a CSS pixel has one size", 1.0, 30.0, 10.0, 1.0, 1.0},
        {"under one pixel a CSS pixel: its own", 0.75, 30.0, 10.0, 0.75, 0.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Device device(c.deviceRatio);
        EXPECT_DOUBLE_EQ(device.scale.ratio(), c.deviceRatio);   // starts at the device's pixels
        device.run(600, pixels(c.fixedMs, c.perPixelMs));
        const std::size_t settled = device.ratios.size();
        device.run(3600, pixels(c.fixedMs, c.perPixelMs));   // a minute more at 60 frames a second
        EXPECT_GE(device.scale.ratio(), c.lowest);
        EXPECT_LE(device.scale.ratio(), c.highest);
        EXPECT_EQ(device.changesIn(settled), 0) << "it flickered between sizes";
        const double floor = std::min(1.0, c.deviceRatio);
        if (c.fixedMs + c.perPixelMs * floor * floor < DrawScale::frameBudgetMs) {
            EXPECT_LE(device.p95From(settled), DrawScale::frameBudgetMs);   // where any size keeps up, it does
        }
        for (double r : device.ratios) EXPECT_GE(r, floor);
    }
}

TEST(DrawScale, StepsDownUnderSlowFramesAndBackUpWhenTheyPass) {
    Device device(2.625);
    device.run(120, pixels(0.6, 1.0));
    EXPECT_DOUBLE_EQ(device.scale.ratio(), 2.625);
    // A slow stretch (the phone busy elsewhere): every size is too slow, down to the floor within
    // half a second of frames (each late frame counts against the p95), and it stays there.
    const auto slow = [](double ratio) { return 25.0 + ratio; };
    device.run(30, slow);
    EXPECT_DOUBLE_EQ(device.scale.ratio(), 1.0);
    device.run(120, slow);
    EXPECT_DOUBLE_EQ(device.scale.ratio(), 1.0);
    // Room again: back up one size at a time, to the device's pixels.
    const std::size_t passed = device.ratios.size();
    device.run(1200, pixels(0.6, 1.0));
    EXPECT_DOUBLE_EQ(device.scale.ratio(), 2.625);
    EXPECT_EQ(device.changesIn(passed), int(device.scale.ratios().size()) - 1);
}

TEST(DrawScale, ASpikeOrTwoInAWindowDoNotStepDown) {
    Device device(2.625);
    int frame = 0;
    device.run(2000, [&](double) { return ++frame % DrawScale::windowFrames < 2 ? 80.0 : 5.0; });
    EXPECT_EQ(device.changes, 0);
}

TEST(DrawScale, ASizeThatKeepsFailingIsTriedLessAndLessOften) {
    // Fits by the pixels' measure but not in fact (a cost that jumps above 2x): each try of the
    // device's size fails, and the tries grow apart.
    Device device(2.625);
    device.run(36000, [](double ratio) { return ratio > 2.5 ? 30.0 : 1.0; });
    std::vector<std::size_t> tries;
    for (std::size_t i = 1; i < device.ratios.size(); ++i)
        if (device.ratios[i] == 2.625 && device.ratios[i - 1] != 2.625) tries.push_back(i);
    ASSERT_GE(tries.size(), 3u);
    EXPECT_LE(tries.size(), 14u);   // ten minutes: holds of 2, 4, ... 64 s, then one try a 64 s
    for (std::size_t i = 2; i < tries.size(); ++i) EXPECT_GE(tries[i] - tries[i - 1], tries[i - 1] - tries[i - 2]);
}

} // namespace
