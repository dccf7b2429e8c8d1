/*
 * Keeps one-shot callbacks in a map by id and runs those whose time has come, earliest first.
 */
#include "platform/Timers.h"

#include <algorithm>
#include <vector>

namespace platform {

Timers::Id Timers::after(double delayMs, std::function<void()> fn) {
    const Id id = nextId++;
    // The fraction of a microsecond is cut off: 16.6667 ms becomes 16666.
    timers.emplace(id, Timer{clock.nowMicros() + static_cast<Micros>(delayMs * 1000.0), std::move(fn)});
    return id;
}

void Timers::cancel(Id id) { timers.erase(id); }

std::optional<Micros> Timers::nextDue() const {
    std::optional<Micros> soonest;
    for (const auto& entry : timers)
        if (!soonest || entry.second.due < *soonest) soonest = entry.second.due;
    return soonest;
}

bool Timers::runDue() {
    const Micros now = clock.nowMicros();
    // Collect first: callbacks may add or cancel timers. Ids rise with creation, so equal due
    // times fire in the order they were set.
    std::vector<std::pair<Micros, Id>> due;
    // A timer added by a callback is not in this list, so even with no delay it waits for the next
    // runDue.
    for (const auto& [id, timer] : timers)
        if (timer.due <= now) due.emplace_back(timer.due, id);
    std::sort(due.begin(), due.end());
    for (const auto& entry : due) {
        auto it = timers.find(entry.second);
        // An earlier callback in this pass cancelled it.
        if (it == timers.end()) continue;
        auto fn = std::move(it->second.fn);
        timers.erase(it);
        fn();
    }
    return !due.empty();
}

ScopedTimer& ScopedTimer::operator=(ScopedTimer&& other) noexcept {
    if (this != &other) {
        cancel();
        timers = other.timers;
        id = other.id;
        // Otherwise the moved-from object's destructor would cancel the timer just handed over.
        other.timers = nullptr;
    }
    return *this;
}

void ScopedTimer::cancel() {
    if (timers) timers->cancel(id);
    timers = nullptr;
}

} // namespace platform
