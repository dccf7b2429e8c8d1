// SingleSpin: one bar, a dynamic body that turns about its centre, with four holes alternating
// above and below it. Standard (406 × 66) or little (275 × 33). PlayState pins it to the ground
// body with makeJoint once the level is made. Made and owned by a level layout.
#pragma once
#include "play/pieces/Hole.h"
#include "play/pieces/MovingObstacle.h"
#include "scene/Body.h"

#include <memory>
#include <vector>

class b2RevoluteJoint;

namespace play {

struct PlayContext;

class SingleSpin : public MovingObstacle {
public:
    static constexpr int numHoles = 4;

    // (x, y): the centre, px. upper and lower bound the turning, radians; both 0: it turns freely.
    SingleSpin(PlayContext& play, double x = 0, double y = 0, double upper = 0, double lower = 0, bool little = false);

    void makeJoint(b2Body& ground) override;
    std::vector<Hole*> getHoles() override { return holePointers(holes); }
    void update(scene::Engine& engine) override;

    b2Body* body() const { return barBody.get(); }
    b2RevoluteJoint* joint() const { return barJoint; }
    bool isLittle() const { return little; }
    bool isPlaying() const { return playing; }

private:
    PlayContext& play;
    scene::Vec2 centrePoint;                  // px
    double upper, lower;                      // radians
    bool little;
    bool playing = false;
    scene::Body barBody;
    b2RevoluteJoint* barJoint = nullptr;      // owned by the world; goes with the body
    std::vector<std::unique_ptr<Hole>> holes;
};

// One of the three seesaw sounds, chosen at random: what single bars and seesaws play when they start to turn.
void playSeesawSound(PlayContext& play);
// A single bar's or seesaw's sound on each update, from the bar's angular velocity and whether this
// turning has had its sound: a seesaw sound as it starts to turn, ready again once it stands still.
// Returns whether it has had its sound now.
bool followSeesawSound(PlayContext& play, float spin, bool playing);

} // namespace play
