// LevelTwo: the layout of level 2.
#pragma once
#include "play/levels/ALevel.h"

namespace play {

class LevelTwo : public ALevel {
public:
    explicit LevelTwo(PlayContext& play);
};

} // namespace play
