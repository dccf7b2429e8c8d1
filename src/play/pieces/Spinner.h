// Spinner: a four-armed cross, a dynamic body that turns about its centre when the nut or a finger
// pushes it, with seven holes on a circle around it that stay put while it turns. PlayState pins it
// to the ground body with makeJoint once the level is made. Made and owned by a level layout.
#pragma once
#include "play/pieces/Hole.h"
#include "play/pieces/MovingObstacle.h"
#include "scene/Body.h"

#include <memory>
#include <vector>

class b2RevoluteJoint;

namespace play {

struct PlayContext;

class Spinner : public MovingObstacle {
public:
    static constexpr int size = 406;          // px: length of each arm
    static constexpr int barRatio = 12;       // an arm's half-thickness is size / barRatio
    static constexpr int numHoles = 7;

    // (x, y): the centre, px. upper and lower bound the turning, radians; both 0: it turns freely.
    Spinner(PlayContext& play, double x = 0, double y = 0, double upper = 0, double lower = 0);

    void makeJoint(b2Body& ground) override;
    std::vector<Hole*> getHoles() override { return holePointers(holes); }
    void update(scene::Engine& engine) override;

    // π / k with k = 6u rounded half up; k = 0 would be an endless turn, so it gives angle 0.
    static double startAngle(double u);

    b2Body* body() const { return spinBody.get(); }
    b2RevoluteJoint* joint() const { return spinJoint; }
    bool isPlaying() const { return playing; }
    int getTimer() const { return timer; }

private:
    PlayContext& play;
    scene::Vec2 centrePoint;                  // px
    double upper, lower;                      // radians
    bool playing = false;                     // this turning has had its sound
    int timer = 0;                            // updates since made or re-armed
    scene::Body spinBody;
    b2RevoluteJoint* spinJoint = nullptr;     // owned by the world; goes with the body
    std::vector<std::unique_ptr<Hole>> holes;
};

} // namespace play
