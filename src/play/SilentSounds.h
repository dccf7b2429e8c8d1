// SilentSounds: Sounds that plays nothing, for plays run without an audience (the solver, the
// benchmarks).
#pragma once
#include "play/Sounds.h"

namespace play {

class SilentSounds final : public Sounds {
public:
    void playSound(const std::string&) override {}
};

} // namespace play
