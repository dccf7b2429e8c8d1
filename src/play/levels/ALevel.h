// ALevel: the description of one level, filled by a layout (LevelOne, LevelTwo, LevelThree) in its
// constructor: the wedge settings, the Bomb countdown, the Touchy nut's breaking point, and the
// lists of holes, floors, moving obstacles and wedges. The layout owns every piece it makes; the
// pieces make their bodies at once, so a layout is made only while the play's world exists.
#pragma once
#include "play/NutType.h"
#include "play/pieces/MovingObstacle.h"
#include "play/pieces/Wedge.h"
#include "play/Route.h"
#include "scene/Geometry.h"
#include "scene/Group.h"

#include <memory>
#include <string>
#include <vector>

namespace play {

struct PlayContext;

// One ledge as the level describes it; PlayState makes a Floor of it.
struct FloorRecord {
    double x = 0, y = 0, width = 0, height = 0;  // px
    double angle = 0;                         // radians
    std::string img;                          // picture name, "" for none
    int imgw = 0, imgh = 0;                   // the picture's frame size, px
};

class ALevel {
public:
    explicit ALevel(PlayContext& play) : play(play) {}
    virtual ~ALevel() = default;
    ALevel(const ALevel&) = delete;
    ALevel& operator=(const ALevel&) = delete;

    // Setters replace the whole list; getters give the list itself.
    void setHoles(std::vector<scene::Vec2> points) { holes = std::move(points); }
    std::vector<scene::Vec2>& getHoles() { return holes; }
    void setFloors(std::vector<FloorRecord> records) { floors = std::move(records); }
    std::vector<FloorRecord>& getFloors() { return floors; }
    void setDynamicElements(std::vector<std::unique_ptr<MovingObstacle>> pieces) { dynamicElements = std::move(pieces); }
    std::vector<std::unique_ptr<MovingObstacle>>& getDynamicElements() { return dynamicElements; }
    void setStaticElements(std::vector<std::unique_ptr<Wedge>> pieces) { staticElements = std::move(pieces); }
    std::vector<std::unique_ptr<Wedge>>& getStaticElements() { return staticElements; }
    // The wedge generators: each appends its pieces to the static elements list, made with the
    // settings as they stand at the call. kind is "trapezium" or "triangle" (any other makes
    // nothing); the spacing and picture arguments are for triangles only. Whole px, radians.
    //  - a level row of `count` pieces from (x, y); triangles `spacing` apart, trapezia touching;
    void makeStraightStatics(int x, int y, int count, const std::string& kind, int spacing = 0,
                             const std::string& img = "", int imgw = 0, int imgh = 0);
    //  - a row slanted by `angle`, each piece one block width further along that direction;
    void makeAngledStatics(int x, int y, int count, double angle, const std::string& kind, const std::string& img = "",
                           int imgw = 0, int imgh = 0);
    //  - one end piece, side "left" or "right"; a left trapezium's base ends exactly at x.
    void makeEndStatic(int x, int y, const std::string& kind, const std::string& side, const std::string& img = "",
                       int imgw = 0, int imgh = 0);

    // The way from the opening to the goal that the guide over the play points along; drawing
    // only, nothing simulated reads it.
    void setRoute(std::vector<scene::Vec2> points) { route = Route(std::move(points)); }
    const Route& getRoute() const { return route; }

    // The instruction pictures (level 1 only), or none. The first `firstSeen` belong in the play's
    // first view.
    void setInstructions(std::vector<std::unique_ptr<scene::Sprite>> pictures, std::size_t firstSeen = 0);
    scene::Group* getInstructions() { return instructionPictures.empty() ? nullptr : &instructions; }
    const std::vector<std::unique_ptr<scene::Sprite>>& instructionSprites() const { return instructionPictures; }
    // Moves the instructions that belong in the first view, and any other it shows only in part,
    // wholly inside `view` (world px, the part of the first view not behind the side columns).
    // Pictures only: nothing simulated depends on where they lie.
    void fitInstructions(const scene::Rect& view);

    // The settings every layout starts from; a layout sets only those it changes. The wedge
    // generators read them at each call, so a layout may change them between calls.
    int trapWidth = 160, trapHeight = 65, trapTop = 50;  // px
    int triagWidth = 200, triagHeight = 80;              // px
    int bombTime = bombCountdownSeconds;                 // s
    int breakAmount = 20;                                // touches

protected:
    PlayContext& play;

private:
    std::vector<scene::Vec2> holes;
    std::vector<FloorRecord> floors;
    std::vector<std::unique_ptr<MovingObstacle>> dynamicElements;
    std::vector<std::unique_ptr<Wedge>> staticElements;
    std::vector<std::unique_ptr<scene::Sprite>> instructionPictures;
    std::size_t firstSeenInstructions = 0;
    Route route;
    scene::Group instructions;
};

} // namespace play
