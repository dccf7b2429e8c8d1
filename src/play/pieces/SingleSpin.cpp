/*
 * Builds a level bar sized from its picture, with four fixed holes around it, and leaves it
 * unpinned until makeJoint is called. Updates then turn the sprite with the body. The sound
 * functions here also serve Seesaw; they keep no state, so each piece stores the returned flag and
 * passes it back on the next update.
 */
#include "play/pieces/SingleSpin.h"

#include "play/pieces/PiecePictures.h"
#include "play/PlayContext.h"
#include "play/Sounds.h"
#include "scene/Random.h"
#include "scene/Units.h"

#include <box2d/b2_fixture.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_world.h>
#include <cmath>

namespace play {

void playSeesawSound(PlayContext& play) {
    static const char* const names[] = {"seesaw1", "seesaw2", "seesaw3"};
    play.sounds.playSound(names[play.random.below(3)]);
}

// The two thresholds differ on purpose: a spin of 0.5 starts the sound, 0.005 leaves the flag as
// it is, and only exactly 0, which Box2D sets when a body falls asleep, readies it again. A bar
// trembling around 0.01 therefore does not repeat its sound.
bool followSeesawSound(PlayContext& play, float spin, bool playing) {
    if (std::abs(spin) > 0.01f && !playing) {
        playSeesawSound(play);
        return true;
    }
    if (spin == 0 && playing) return false;
    return playing;
}

SingleSpin::SingleSpin(PlayContext& play, double x, double y, double upperLimit, double lowerLimit, bool isLittle)
    : MovingObstacle(x, y), play(play), centrePoint{x, y}, upper(upperLimit), lower(lowerLimit), little(isLittle) {
    if (little) {
        loadGraphic(play.assets, piecePicture(play, "SingleSpin/SmallGraphic"), 275, 48);
        height = 33;
        offset = {137.5, 21.5};
    } else {
        loadGraphic(play.assets, piecePicture(play, "SingleSpin/SpinGraphic"), 406, 66);
        offset = {203, 33};
    }
    // The picture must be loaded first, since the body takes its size from it, apart from the
    // little bar's height of 33.
    const double barWidth = width, barHeight = height;

    b2BodyDef definition;
    definition.type = b2_dynamicBody;
    definition.position = scene::toMetres(centrePoint);
    definition.angularDamping = 1;
    barBody = scene::Body(play.world, definition);
    b2PolygonShape bar = boxShape(barWidth / 2, barHeight / 2);
    b2FixtureDef fixture;
    fixture.shape = &bar;
    fixture.friction = 0.5f;
    fixture.density = little ? 20 : 8;
    barBody->CreateFixture(&fixture);

    // For the standard bar the holes run from 162.4 px left of the centre to 142.1 px right of it,
    // 101.5 px apart, and lie 85.8 px above or below; the little bar's lie 99 px away.
    const double step = barWidth / 4, first = x - barWidth / 2 + barWidth / 10;
    const double reach = (little ? 3 : 1.3) * barHeight;
    for (int i = 0; i < numHoles; ++i) {
        double holeY = i % 2 == 0 ? y - reach : y + reach;
        holes.push_back(std::make_unique<Hole>(play, first + i * step, holeY));
    }
    smoothing = true;
}

// To be called before the world steps: until then nothing holds the bar at centrePoint, where the
// joint is anchored.
void SingleSpin::makeJoint(b2Body& ground) {
    barJoint = makePivot(play.world, *barBody.get(), ground, centrePoint, upper, lower);
}

void SingleSpin::update(scene::Engine& engine) {
    angle = scene::toDegrees(barBody->GetAngle());
    playing = followSeesawSound(play, barBody->GetAngularVelocity(), playing);
    MovingObstacle::update(engine);
}

} // namespace play
