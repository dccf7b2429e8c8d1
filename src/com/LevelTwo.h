// LevelTwo: the layout of level 2.
#pragma once
#include "com/ALevel.h"

namespace com {

class LevelTwo : public ALevel {
public:
    explicit LevelTwo(PlayContext& play);
};

} // namespace com
