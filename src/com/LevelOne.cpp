/*
 * Fills the layout values inherited from ALevel, with the same numbers as LevelTwo.
 */
#include "com/LevelOne.h"

namespace com {

LevelOne::LevelOne(PlayContext& play) : ALevel(play) {
    trapWidth = 160;
    trapHeight = 65;
    trapTop = 50;
    triagWidth = 200;
    triagHeight = 80;
    bombTime = 60;
    breakAmount = 20;
}

} // namespace com
