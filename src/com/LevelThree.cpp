/*
 * Fills ALevel's layout values as LevelOne does, but with triagWidth 70 instead of 200.
 */
#include "com/LevelThree.h"

namespace com {

LevelThree::LevelThree(PlayContext& play) : ALevel(play) {
    trapWidth = 160;
    trapHeight = 65;
    trapTop = 50;
    triagWidth = 70;
    triagHeight = 80;
    bombTime = 60;
    breakAmount = 20;
}

} // namespace com
