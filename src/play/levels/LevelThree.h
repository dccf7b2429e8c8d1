// LevelThree: the layout of level 3.
#pragma once
#include "play/levels/ALevel.h"

namespace play {

class LevelThree : public ALevel {
public:
    explicit LevelThree(PlayContext& play);
};

} // namespace play
