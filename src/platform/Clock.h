// Clock: the one source of time for everything on the main thread. The real clock reads the
// platform's monotonic ticks; tests and headless runs use ManualClock, which the loop advances.
#pragma once
#include <cstdint>

namespace platform {

using Micros = std::int64_t;

// The game's fixed rate: every update steps the play by exactly 1/30 s of clock time. The game
// framework, the play and the score service's check of a replay take it from here.
inline constexpr int updatesPerSecond = 30;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Micros nowMicros() const = 0;
    double nowMs() const { return static_cast<double>(nowMicros()) / 1000.0; }
};

class RealClock final : public Clock {
public:
    RealClock();
    Micros nowMicros() const override;

private:
    std::uint64_t startCounter;
    std::uint64_t counterFrequency;
};

// Advanced only by its owner. advanceUpdates keeps whole updates exact: after n updates the
// clock reads start + n * 1 s / 30 rounded down, so 30 updates are exactly one second.
class ManualClock final : public Clock {
public:
    static constexpr int updatesPerSecond = platform::updatesPerSecond;

    Micros nowMicros() const override { return base + updatesMicros(); }
    void advanceMicros(Micros delta) { base += delta; }
    void advanceMs(double ms) { base += static_cast<Micros>(ms * 1000.0); }
    void advanceUpdates(std::int64_t n = 1) { updates += n; }

private:
    Micros updatesMicros() const { return updates * 1000000 / updatesPerSecond; }
    Micros base = 0;
    std::int64_t updates = 0;
};

// Wall-clock time (milliseconds since the Unix epoch), kept apart from Clock so tests can set it.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual std::int64_t nowEpochMs() const = 0;
};

class SystemWallClock final : public WallClock {
public:
    std::int64_t nowEpochMs() const override;
};

class FixedWallClock final : public WallClock {
public:
    explicit FixedWallClock(std::int64_t epochMs) : now(epochMs) {}
    std::int64_t nowEpochMs() const override { return now; }
    void set(std::int64_t epochMs) { now = epochMs; }

private:
    std::int64_t now;
};

} // namespace platform
