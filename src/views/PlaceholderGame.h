// PlaceholderGame: what the game screen hosts until the puzzle play is linked in: the play's
// green field with the level and nut named on it. It never ends by itself.
#pragma once
#include "ui/Context.h"
#include "views/HostedGame.h"

namespace views {

GameMaker placeholderGameMaker(const ui::Context& context);

} // namespace views
