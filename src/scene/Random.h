// Random: the one seeded source of a play's random choices. The same seed gives the same choices
// on every run of the same binary; the draws do not depend on the standard library's
// distributions, which differ between implementations.
#pragma once
#include <cstdint>
#include <random>

namespace scene {

class Random {
public:
    explicit Random(std::uint32_t seed) : engine(seed), startSeed(seed) {}

    // Uniform in [0, 1), with 32 bits of resolution.
    double uniform() { return static_cast<double>(engine()) / 4294967296.0; }
    // Uniform whole number in [0, count); count > 0.
    int below(int count) { return static_cast<int>(uniform() * count); }
    std::uint32_t seed() const { return startSeed; }

private:
    std::mt19937 engine;
    std::uint32_t startSeed;
};

} // namespace scene
