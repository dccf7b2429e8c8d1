// SilentSounds: Sounds that plays nothing, for plays run without an audience (the solver, the
// benchmarks).
#pragma once
#include "com/Sounds.h"

namespace com {

class SilentSounds final : public Sounds {
public:
    void playSound(const std::string&) override {}
};

} // namespace com
