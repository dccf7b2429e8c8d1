/*
 * Measures microseconds since a clock's construction and reads Unix time in milliseconds.
 */
#include "platform/Clock.h"

#include <SDL.h>

#include <chrono>

namespace platform {

RealClock::RealClock()
    : startCounter(SDL_GetPerformanceCounter()), counterFrequency(SDL_GetPerformanceFrequency()) {}

Micros RealClock::nowMicros() const {
    const std::uint64_t elapsed = SDL_GetPerformanceCounter() - startCounter;
    // Whole seconds and the remainder are scaled apart to keep the products small: at 10000000
    // ticks per second, 25000000 ticks give 2000000 + 500000.
    return static_cast<Micros>(elapsed / counterFrequency * 1000000 +
                               elapsed % counterFrequency * 1000000 / counterFrequency);
}

std::int64_t SystemWallClock::nowEpochMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace platform
