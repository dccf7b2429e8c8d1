/*
 * Fills the layout values inherited from ALevel, with the same numbers as LevelOne.
 */
#include "com/LevelTwo.h"

namespace com {

LevelTwo::LevelTwo(PlayContext& play) : ALevel(play) {
    trapWidth = 160;
    trapHeight = 65;
    trapTop = 50;
    triagWidth = 200;
    triagHeight = 80;
    bombTime = 60;
    breakAmount = 20;
}

} // namespace com
