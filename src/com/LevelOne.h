// LevelOne: the layout of level 1.
#pragma once
#include "com/ALevel.h"

namespace com {

class LevelOne : public ALevel {
public:
    explicit LevelOne(PlayContext& play);
};

} // namespace com
