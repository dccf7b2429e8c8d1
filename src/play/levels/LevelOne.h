// LevelOne: the layout of level 1.
#pragma once
#include "play/levels/ALevel.h"

namespace play {

class LevelOne : public ALevel {
public:
    explicit LevelOne(PlayContext& play);
};

} // namespace play
