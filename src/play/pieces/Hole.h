// Hole: a fixed touch point. A press less than `innerRad` px from its centre opens it and brings
// out a Finger, which follows the held pointer within reach; the next release anywhere closes it.
// Made by PlayState from the level's holes list, and by wedges and moving obstacles, which own
// theirs; PlayState's holesGroup updates and draws every hole, and each hole draws its finger.
#pragma once
#include "play/pieces/Finger.h"
#include "scene/Sprite.h"

#include <memory>

namespace play {

struct PlayContext;

class Hole : public scene::Sprite {
public:
    static constexpr int innerRad = 40;       // px

    // (centreX, centreY): the hole's centre in level pixels; it never moves.
    Hole(PlayContext& play, double centreX = 0, double centreY = 0);
    ~Hole() override;

    bool isClosed() const { return closed; }
    Finger* getContact() const { return contact.get(); }
    double getDist() const { return dist; }          // metres
    double getMouseAng() const { return mouseAng; }  // radians

    void update(scene::Engine& engine) override;
    void draw(scene::Canvas& canvas) override;

private:
    PlayContext& play;
    bool closed = true;
    double dist = 0;
    double mouseAng = 0;
    std::unique_ptr<Finger> contact;
};

} // namespace play
