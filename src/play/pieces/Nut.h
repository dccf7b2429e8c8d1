// Nut: the player's piece, an octagonal dynamic body with its sprite, in one of three types:
// 1 Normal (only rolls), 2 Touchy (cracks every few credited touches, breaks at `maxTouch`),
// 3 Bomb (counts `bombTime` seconds down, then explodes unless it has `won`). PlayState makes it
// once per play and owns it; it never outlives the world its body belongs to.
#pragma once
#include "play/NutType.h"
#include "play/pieces/BrokenNut.h"
#include "scene/Body.h"
#include "scene/Group.h"
#include "scene/SimTime.h"
#include "scene/Sprite.h"
#include "scene/Text.h"

#include <memory>
#include <optional>

namespace play {

struct PlayContext;

class Nut : public scene::Sprite {
public:
    static constexpr int numBreak = 6;        // crack stages of the Touchy nut
    static constexpr double radius = 45;      // px: circumradius of the octagon

    Nut(PlayContext& play, double x = 0, double y = 0, NutType nutType = NutType::Normal, int bombTime = 0, int breakAmount = 0);

    scene::Vec2 getVelocity() const;          // m/s, as the body has it
    bool isDead() const { return dead; }
    NutType getNutType() const { return nutType; }
    int getTouchPerBreak() const { return touchPerBreak; }
    double getTimer() const { return timer.seconds(); }
    b2Body* body() const { return nutBody.get(); }
    // The Bomb nut's countdown; none for the other types.
    scene::Text* getText() const { return countText.get(); }

    // Called after the step, never from inside a contact callback. Each destroys the nut body's
    // fixture, so the shapeless body touches nothing any more, and puts pieces at the sprite's corner.
    void makeBrokenBodies();
    scene::Group* getBrokenBodies() { return brokenSides ? &*brokenSides : nullptr; }
    void makeHat();
    BrokenNut* getHat() const { return hat.get(); }

    void update(scene::Engine& engine) override;

    int touches = 0;                          // touches credited so far (raised by PlayState)
    int tempTouch = 0;                        // touches since the last crack (raised by PlayState)
    bool won = false;                         // set by PlayState when a Bomb nut reaches the goal

private:
    void updateTouchy();
    void updateBomb();
    void playCrack();
    void destroyShape();

    PlayContext& play;
    scene::Body nutBody;
    NutType nutType;
    int bombTime;                             // s
    int maxTouch;
    int touchPerBreak;
    std::unique_ptr<scene::Text> countText;
    bool dead = false;
    scene::SimTime timer;
    std::unique_ptr<BrokenNut> leftSide, rightSide, hat;
    std::optional<scene::Group> brokenSides;
    bool playing = false;
    bool falling = false;
};

} // namespace play
