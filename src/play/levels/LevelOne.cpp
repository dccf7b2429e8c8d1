#include "play/levels/LevelOne.h"

#include "play/pieces/Seesaw.h"
#include "play/pieces/Spinner.h"
#include "play/PlayContext.h"

#include <numbers>

namespace play {
namespace {

constexpr double pi = std::numbers::pi;

} // namespace

LevelOne::LevelOne(PlayContext& play) : ALevel(play) {
    // The way the guide points along, from the opening to the goal.
    setRoute({{110, 0}, {150, 240}, {1070, 245}, {1090, 400}, {650, 400}, {530, 420}, {450, 470}, {440, 720}, {585, 1050}, {500, 1450},
              {480, 1690}, {650, 2120}, {1050, 2200}, {1130, 2450}, {1050, 2530}, {300, 2530}, {175, 2625}});
    setHoles({{200, 170}, {400, 170}, {600, 170}, {750, 170}, {900, 170}, {1260, 1680}, {190, 2120}, {300, 2120},
              {1200, 2570}});

    setFloors({
        {100, 300, 920, 30, 0, "level1/Ledge1", 917, 66},
        {500, 610, 800, 30, 0, "level1/Ledge2", 795, 66},
        {535, 1708, 770, 30, pi / 8, "level1/Ledge3", 770, 381},
        {88, 1868, 370, 30, -pi / 6, "level1/Ledge4", 371, 266},
        {100, 2250, 920, 30, 0, "level1/Ledge5", 917, 66},
    });

    auto& dynamic = getDynamicElements();
    dynamic.push_back(std::make_unique<Spinner>(play, 400, 960));
    dynamic.push_back(std::make_unique<Spinner>(play, 790, 1190));
    dynamic.push_back(std::make_unique<Seesaw>(play, 700, 2187, 600));

    makeStraightStatics(610, 560, 5, "trapezium");
    makeEndStatic(610, 560, "trapezium", "left");
    makeAngledStatics(530, 1530, 4, pi / 8, "triangle", "level1/SmallTriangle", 196, 83);
    triagWidth = 240;
    triagHeight = 100;
    makeAngledStatics(30, 1880, 2, -pi / 6, "triangle", "level1/MedTriangle", 224, 94);
    triagWidth = 220;
    makeStraightStatics(300, 2660, 4, "triangle", 0, "level1/BigTriangle", 207, 100);

    // How to press a hole, next to the first holes the player meets: the first (which explains a
    // finger's reach) in the opening above the first hole and over the ceiling beside it, clear of
    // the hole's ring. The first two belong in the first view, which PlayState fits them into.
    std::vector<std::unique_ptr<scene::Sprite>> pictures;
    const struct {
        const char* name;
        double x, y;
    } notes[] = {{"level1/InstructionOne", 104, 8}, {"level1/InstructionTwo", 500, 225},
                 {"level1/InstructionThree", 1050, 420}};
    for (const auto& note : notes) {
        pictures.push_back(std::make_unique<scene::Sprite>(note.x, note.y));
        pictures.back()->loadGraphic(play.assets, note.name);
    }
    setInstructions(std::move(pictures), 2);
}

} // namespace play
