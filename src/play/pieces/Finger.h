// Finger: the small kinematic octagon that comes out of an open hole and follows the pointer
// within reach of the hole, shoving the nut out of its way. Made and owned by its Hole; its body
// is destroyed with it at the release.
#pragma once
#include "scene/Body.h"
#include "scene/Sprite.h"

class b2Fixture;

namespace play {

struct PlayContext;

class Finger : public scene::Sprite {
public:
    static constexpr int outerrad = 100;      // px: the farthest the finger gets from its hole's centre
    static constexpr int size = 30;           // px: circumradius of the octagon

    // (x, y): the pointer's world position, px.
    Finger(PlayContext& play, double x, double y);

    // Puts the body under the pointer, or on the circle of `outerrad` around the hole's centre
    // (hx, hy, px) in the pointer's direction. dist in metres, mouseAng in radians.
    void updateContact(double hx, double hy, double dist, double mouseAng);
    // Destroys the fixture: the finger no longer touches anything.
    void closeContact();
    b2Fixture* getFixtures() const;
    b2Body* body() const { return contactBody.get(); }

    // Places the sprite from the body.
    void update(scene::Engine& engine) override;

private:
    PlayContext& play;
    scene::Body contactBody;
};

} // namespace play
