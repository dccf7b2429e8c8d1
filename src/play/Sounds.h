// Sounds: where the play's pieces ask for sound effects by name; the application plays them (or
// stays silent when effects are switched off). Tests record the names.
#pragma once
#include <string>

namespace play {

class Sounds {
public:
    virtual ~Sounds() = default;
    virtual void playSound(const std::string& name) = 0;
};

} // namespace play
