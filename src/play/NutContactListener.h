// NutContactListener: the world's contact listener for the Touchy nut. Raises START_CONTACT on
// every begin contact between the body tagged "nut" and a body tagged "contact" (a finger). Runs
// inside the world step: the subscriber only changes counters.
#pragma once
#include <box2d/b2_world_callbacks.h>

#include <functional>

namespace play {

class NutContactListener : public b2ContactListener {
public:
    static constexpr const char* START_CONTACT = "startContact";

    std::function<void()> onStartContact;     // the START_CONTACT notification

    void BeginContact(b2Contact* contact) override;
};

} // namespace play
