// LevelThree: the layout of level 3.
#pragma once
#include "com/ALevel.h"

namespace com {

class LevelThree : public ALevel {
public:
    explicit LevelThree(PlayContext& play);
};

} // namespace com
