/*
 * Lays out level 2 by filling the lists inherited from ALevel, with the guide's route first and
 * the wedges last. The wedge calls must keep their place among the size changes, as each reads the
 * settings current at that point.
 */
#include "play/levels/LevelTwo.h"

#include "play/pieces/Seesaw.h"
#include "play/pieces/SingleSpin.h"
#include "play/pieces/Spinner.h"

#include <numbers>

namespace play {
namespace {

constexpr double pi = std::numbers::pi;

} // namespace

LevelTwo::LevelTwo(PlayContext& play) : ALevel(play) {
    // The way the guide points along, from the opening to the goal.
    setRoute({{110, 0}, {240, 210}, {440, 375}, {1010, 225}, {1090, 290}, {1080, 560}, {980, 620}, {630, 650}, {575, 820},
              {700, 960}, {727, 1250}, {590, 1420}, {600, 1530}, {660, 1800}, {790, 1900}, {830, 2080}, {660, 2240},
              {450, 2310}, {320, 2350}, {220, 2600}, {175, 2625}});
    setHoles({{220, 320}, {430, 300}, {550, 265}, {690, 230}, {850, 180}, {980, 140}, {1050, 1535}, {1200, 1535},
              {1200, 2170}, {1080, 2170}, {450, 2240}, {300, 2440}, {500, 2480}, {700, 2520}, {900, 2560},
              {1090, 2580}, {1200, 2580}});

    // Outside level 3, Floor does not put the record's width back after loading the picture, so
    // check the picture's frame width as well when changing a ledge's width.
    setFloors({
        {100, 447, 920, 30, 0, "level2/Ledge1", 923, 63},
        {640, 745, 850, 30, 0, "level2/Ledge2", 661, 63},
        {650, 1415, 200, 30, 0, "level2/Ledge3", 481, 64},
        {800, 1665, 500, 30, 0, "level2/Ledge4", 502, 63},
        {100, 2067, 640, 30, -pi / 6, "level2/Ledge7", 634, 434},
        {1050, 2300, 300, 30, 0, "level2/Ledge5", 253, 61},
        {390, 2370, 200, 30, 0, "level2/Ledge6", 202, 61},
    });

    auto& dynamic = getDynamicElements();
    dynamic.push_back(std::make_unique<Spinner>(play, 520, 1060));
    dynamic.push_back(std::make_unique<Spinner>(play, 330, 1500, 3 * pi / 2, 0));
    dynamic.push_back(std::make_unique<Seesaw>(play, 950, 683, 600));
    dynamic.push_back(std::make_unique<SingleSpin>(play, 820, 2320));

    // Trapezia at the default 160 px width: from (30, 2195) each is about 139 px further right and
    // 80 px higher, the fifth at about (584, 1875).
    makeAngledStatics(30, 2195, 5, -pi / 6, "trapezium");
    triagWidth = 240;
    triagHeight = 100;
    makeStraightStatics(650, 1350, 2, "triangle", 0, "level2/MedTriangle", 224, 94);
    makeStraightStatics(800, 1600, 1, "triangle", 0, "level2/MedTriangle", 224, 94);
    // The block size is separate from the picture's frame size, which is passed in the call: 1400
    // px against 620 here.
    triagWidth = 1400;
    triagHeight = 190;
    makeEndStatic(320, 360, "triangle", "right", "level2/Slope1", 620, 171);
    triagHeight = 140;
    triagWidth = 1370;
    makeEndStatic(320, 2635, "triangle", "left", "level2/Slope2", 631, 131);
}

} // namespace play
