/*
 * Lays out level 3 by filling the lists inherited from ALevel: the guide's route, holes, ledges,
 * moving obstacles and wedges. The obstacles and wedges get the play context as they are made,
 * while ledges are only recorded. The wedge section depends on its order, since each generator
 * call uses the triangle size last set above it.
 */
#include "play/levels/LevelThree.h"

#include "play/pieces/Seesaw.h"
#include "play/pieces/SingleSpin.h"
#include "play/pieces/Spinner.h"

#include <numbers>

namespace play {
namespace {

// Floor compares a level 3 ledge's angle for exact equality with pi / 2, pi / 4 and -pi / 8 to
// choose its picture's shift. Write the angles below in just those forms; any other non-zero angle
// gets no shift.
constexpr double pi = std::numbers::pi;

} // namespace

LevelThree::LevelThree(PlayContext& play) : ALevel(play) {
    triagWidth = 70;   // narrower wedges than the other levels

    // The way the guide points along, from the opening to the goal.
    setRoute({{110, 0}, {205, 70}, {270, 147}, {610, 170}, {910, 265}, {1117, 289}, {1220, 450}, {1246, 624}, {1054, 645},
              {1171, 811}, {1244, 1194}, {1244, 1380}, {1044, 1350}, {870, 1460}, {500, 1467}, {330, 1670}, {246, 1900},
              {390, 1930}, {620, 1864}, {900, 1922}, {942, 2106}, {730, 2268}, {831, 2342}, {785, 2527}, {670, 2650},
              {300, 2656}, {175, 2625}});
    setHoles({{750, 180}, {900, 205}, {1100, 220}, {1200, 575}, {930, 1060}, {1000, 1010}, {1070, 970}, {560, 1110},
              {600, 1270}, {700, 1590}, {330, 1070}, {180, 1200}, {1240, 2500}, {230, 2590}});

    // Level 3's ledges are as wide as their records, whatever their pictures.
    setFloors({
        {100, 295, 600, 30, 0, "level3/Ledge1", 602, 64},
        {1000, 390, 150, 30, pi / 2, "level3/Ledge2", 62, 152},
        {1080, 695, 300, 30, 0, "level3/Ledge3", 220, 61},
        {600, 1045, 150, 30, 0, "level3/Ledge7", 168, 61},
        {400, 1215, 150, 30, 0, "level3/Ledge7", 168, 61},
        {600, 1385, 150, 30, 0, "level3/Ledge7", 168, 61},
        {700, 1130, 250, 30, pi / 4, "level3/Slope2", 194, 189},
        {900, 1130, 295, 30, -pi / 8, "level3/Slope3", 338, 185},
        {680, 1660, 200, 30, pi / 2, "level3/Ledge10", 62, 203},
        {750, 1597, 550, 30, 0, "level3/Ledge9", 547, 63},
        {135, 1030, 550, 30, pi / 2, "level3/Ledge5", 62, 553},
        {405, 1060, 700, 30, pi / 2, "level3/Ledge4", 62, 707},
        {350, 1762, 460, 30, 0, "level3/Ledge11", 465, 63},
        {100, 2070, 750, 30, 0, "level3/Ledge12", 753, 63},
    });

    // A reference to the base class's own list, so each push below adds to the level directly.
    auto& dynamic = getDynamicElements();
    dynamic.push_back(std::make_unique<SingleSpin>(play, 240, 820, pi / 2, -pi / 2, true));
    dynamic.push_back(std::make_unique<SingleSpin>(play, 580, 780, pi / 2, -pi / 2, true));
    dynamic.push_back(std::make_unique<SingleSpin>(play, 930, 740, pi / 2, -pi / 2, true));
    dynamic.push_back(std::make_unique<Spinner>(play, 1080, 2200));
    dynamic.push_back(std::make_unique<Spinner>(play, 650, 2350));
    dynamic.push_back(std::make_unique<Seesaw>(play, 300, 1968, 220, 80));
    dynamic.push_back(std::make_unique<Seesaw>(play, 550, 1968, 220, 80));
    dynamic.push_back(std::make_unique<Seesaw>(play, 800, 1968, 220, 80));

    // Still uses the 70 px width set at the top and the default height of 80. With the 70 px gap
    // the step is 140, putting wedges at x 200, 340, 480 and 620, the last ending at 690, just
    // short of the first ledge's end at 700.
    makeStraightStatics(200, 231, 4, "triangle", 70, "level3/UprightTriangle", 72, 84);
    triagWidth = 800;
    triagHeight = 50;
    makeEndStatic(700, 310, "triangle", "left", "level3/Slope1", 406, 59);
    // This size holds for the three end pieces that follow.
    triagWidth = 300;
    triagHeight = 100;
    makeEndStatic(90, 1050, "triangle", "left", "level3/LeftTriangle", 146, 91);
    makeEndStatic(250, 1180, "triangle", "right", "level3/RightTriangle", 146, 91);
    makeEndStatic(90, 1310, "triangle", "left", "level3/LeftTriangle", 146, 91);
    // Trapezia have their own settings, unchanged here, so the triangle sizes around this call do
    // not affect it: four touching 160 px blocks run from 750 to 1390.
    makeStraightStatics(750, 1545, 4, "trapezium");
    // Back to the default triangle size for these two.
    triagWidth = 200;
    triagHeight = 80;
    makeStraightStatics(350, 1700, 2, "triangle", 0, "level3/SmallTriangle", 196, 83);
    triagWidth = 220;
    triagHeight = 100;
    // Four touching 220 px wedges, from 450 to 1330.
    makeStraightStatics(450, 2660, 4, "triangle", 0, "level3/BigTriangle", 207, 100);
}

} // namespace play
