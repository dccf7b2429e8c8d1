// Timers: one-shot timers on the main thread, run by the loop when their time on the Clock has come.
// A timer's callback may start or cancel other timers.
#pragma once
#include "platform/Clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace platform {

class Timers {
public:
    using Id = std::uint64_t;

    explicit Timers(const Clock& clock) : clock(clock) {}

    // Runs fn once, on the first runDue() at or after now + delayMs.
    Id after(double delayMs, std::function<void()> fn);
    void cancel(Id id);
    bool pending(Id id) const { return timers.contains(id); }
    // Runs every timer that is due; returns whether any ran.
    bool runDue();
    // When the soonest timer is due, on the clock; nothing when no timer is set.
    std::optional<Micros> nextDue() const;

private:
    struct Timer {
        Micros due;
        std::function<void()> fn;
    };
    const Clock& clock;
    std::map<Id, Timer> timers;
    Id nextId = 1;
};

// Cancels its timer when destroyed: a screen holding one can never be called after it is gone.
class ScopedTimer {
public:
    ScopedTimer() = default;
    ScopedTimer(Timers& timers, Timers::Id id) : timers(&timers), id(id) {}
    ScopedTimer(ScopedTimer&& other) noexcept { *this = std::move(other); }
    ScopedTimer& operator=(ScopedTimer&& other) noexcept;
    ~ScopedTimer() { cancel(); }
    void cancel();
    bool pending() const { return timers && timers->pending(id); }

private:
    Timers* timers = nullptr;
    Timers::Id id = 0;
};

} // namespace platform
