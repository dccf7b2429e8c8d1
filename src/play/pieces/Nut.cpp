/*
 * Drives one dynamic Box2D body and lays a sprite over it, so physics decides where the nut is and
 * the picture follows. On each update it advances the timer, copies the body's position to the
 * sprite, plays the landing sound, and then runs the rules of the nut's type. Touchy reads touch
 * counters raised from outside and Bomb reads the timer; both finish by setting dead. Breaking is
 * a separate step for the caller: it strips the body of its fixture and puts new pieces at the
 * sprite's corner.
 */
#include "play/pieces/Nut.h"

#include "platform/Contract.h"
#include "play/PlayContext.h"
#include "play/Sounds.h"
#include "scene/Engine.h"
#include "scene/Random.h"
#include "scene/Units.h"
#include "scene/PlayMath.h"

#include <algorithm>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <cmath>
#include <numbers>

namespace play {
namespace {

// The last frame of the Bomb picture, so the picture is loaded with 14 frames. updateBomb takes
// reaching it as the end of the explosion.
constexpr int bombExplodedFrame = 13;

// Whole number nearest to x, halves up.
long roundHalfUp(double x) { return static_cast<long>(std::floor(x + 0.5)); }

} // namespace

// With a breakAmount of 20 and six stages, 20 / 6 = 3.33 gives a crack every 3 touches; a
// breakAmount of 2 rounds to 0 and is raised to 1.
Nut::Nut(PlayContext& play, double x, double y, NutType type, int countdown, int breakAmount)
    : Sprite(x, y), play(play), nutType(type), bombTime(countdown), maxTouch(breakAmount),
      // At least one touch per crack stage, whatever the level's breakAmount.
      touchPerBreak(std::max(1L, roundHalfUp(static_cast<double>(breakAmount) / numBreak))) {
    b2BodyDef definition;
    definition.type = b2_dynamicBody;
    // Box2D then sweeps the nut against other moving bodies as well, so a fast nut does not pass
    // through a thin one within a step.
    definition.bullet = true;
    definition.position = scene::toMetres(centre());   // the box before the picture is loaded
    nutBody = scene::Body(play.world, definition);

    b2Vec2 vertices[8];
    for (int k = 1; k <= 8; ++k) {
        double a = k * std::numbers::pi / 4;
        vertices[k - 1] = scene::toMetres(scene::Vec2{radius * scene::math::cos(a), radius * scene::math::sin(a)});
    }
    b2PolygonShape octagon;
    octagon.Set(vertices, 8);
    b2FixtureDef fixture;
    fixture.shape = &octagon;
    fixture.density = 2;
    fixture.friction = 0.93f;
    fixture.restitution = 0;
    nutBody->CreateFixture(&fixture);

    if (nutType == NutType::Touchy) {
        loadGraphic(play.assets, "play/TouchyImg", 100, 95, numBreak + 1);
        setFrame(0);
    } else if (nutType == NutType::Bomb) {
        loadGraphic(play.assets, "play/BombImg", 163, 143, bombExplodedFrame + 1);
        setFrame(0);
        std::vector<int> blowup;
        for (int frame = 1; frame <= bombExplodedFrame; ++frame) blowup.push_back(frame);
        addAnimation("blowup", blowup, 12, false);
        offset = {0, 0};
        countText = std::make_unique<scene::Text>(play.assets, 0, 0, 50, std::to_string(bombTime));
        countText->height = 26;
        countText->setFormat("Digital", 24, platform::Color::rgb(0xFF0000), scene::Text::Align::Centre);
    } else {
        loadGraphic(play.assets, "play/NutImg", 100, 91);
    }
    scene::setTag(*nutBody.get(), "nut");
    smoothing = true;
}

scene::Vec2 Nut::getVelocity() const {
    b2Vec2 v = nutBody->GetLinearVelocity();
    return {v.x, v.y};
}

void Nut::update(scene::Engine& engine) {
    timer.advance();
    scene::Vec2 at = scene::toPixels(nutBody->GetPosition());
    // The body's position is the nut's centre, the sprite's is its corner. This comes before
    // updateBomb, which places the countdown from the sprite's centre.
    x = at.x - frameWidth() / 2;
    y = at.y - frameHeight() / 2;

    // "drop1" sounds when the nut has a contact again after at least one update without any.
    if (nutBody->GetContactList() == nullptr) {
        playing = true;
        falling = true;
    } else {
        falling = false;
    }
    // The flag is armed only by an update without contacts, so a nut that starts at rest makes no
    // sound, and each landing sounds once.
    if (!falling && playing) {
        play.sounds.playSound("drop1");
        playing = false;
    }

    if (nutType == NutType::Touchy) updateTouchy();
    if (nutType == NutType::Bomb) updateBomb();
    angle = scene::toDegrees(nutBody->GetAngle());
    Sprite::update(engine);
}

void Nut::updateTouchy() {
    // With maxTouch 20 and a crack every 3 touches, credited one at a time, the cracks fall at 3,
    // 6, 9, 12, 15 and 18, and touch 20 goes to the branch that ends the nut.
    if (tempTouch >= touchPerBreak && touches < maxTouch) {
        // The crack stages end at the picture's last frame, however many a level's numbers ask for.
        setFrame(std::min(frame() + 1, frameCount() - 1));
        playCrack();
        tempTouch = 0;
    } else if (touches >= maxTouch && !dead) {
        playCrack();
        dead = true;
    }
}

void Nut::updateBomb() {
    scene::Vec2 middle = centre();
    countText->x = middle.x - countText->width / 2;
    countText->y = middle.y - countText->boxHeight() / 2;
    countText->angle = scene::toDegrees(nutBody->GetAngle() + std::numbers::pi / 4);

    // Because of the rounding, a countdown of 10 shows 0 from just after 9.5 s and reaches -1 only
    // just after 10.5 s, which is when the explosion starts.
    long remaining = roundHalfUp(bombTime - timer.seconds());
    if (remaining >= 0) countText->setText(std::to_string(remaining));
    // Any update past the countdown sets the explosion off, not only one that lands on -1 exactly.
    if (remaining <= -1 && frame() == 0 && !won) {
        Sprite::play("blowup");
        play.sounds.playSound("explode1");
        countText->setText("");
    }
    // Death waits for the last frame, so the explosion is seen in full before the nut counts as
    // dead.
    if (remaining < 0 && frame() == bombExplodedFrame && !dead) {
        dead = true;
        play.sounds.playSound("fail");
    }
}

void Nut::playCrack() {
    static constexpr const char* cracks[] = {"crack1", "crack2", "crack3"};
    play.sounds.playSound(cracks[play.random.below(3)]);
}

void Nut::destroyShape() {
    QUILLABY_EXPECT(!play.world.IsLocked(), "a nut breaks after the step, never inside a contact callback");
    // Only the fixture goes; the body stays valid for body() and getVelocity(). A second call
    // finds no fixture and does nothing.
    if (b2Fixture* fixture = nutBody->GetFixtureList()) nutBody->DestroyFixture(fixture);
}

void Nut::makeBrokenBodies() {
    destroyShape();
    leftSide = std::make_unique<BrokenNut>(play, x, y, "left");
    rightSide = std::make_unique<BrokenNut>(play, x, y, "right");
    brokenSides.emplace();
    brokenSides->add(*leftSide);
    brokenSides->add(*rightSide);
}

void Nut::makeHat() {
    destroyShape();
    hat = std::make_unique<BrokenNut>(play, x, y, "hat");
}

} // namespace play
