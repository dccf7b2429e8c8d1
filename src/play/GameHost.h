// GameHost: what a Game reports to the screen that hosts it. Both calls come at the end of one of
// the Game's updates; the host may tear the game down inside them (finishDestroy) and may destroy
// the Game object itself once the call has returned, or inside it: the Game touches nothing after.
#pragma once
#include "play/Score.h"

namespace play {

class GameHost {
public:
    virtual ~GameHost() = default;
    // Once per play, when it is won. Seconds in hundredths (Normal, Bomb) or touches (Touchy).
    virtual void levelComplete(Score score) = 0;
    // When the nut is lost.
    virtual void gameOver() = 0;
};

} // namespace play
