// The play's rules number: the part of the play version (play/PlayVersion.h) this project declares.
// Raise it with any change that makes a play turn out differently (the play, the levels, the game
// framework under them, the play's math): the corpus check (tests/replays/corpus.txt) fails on such
// a change, names the first play and update that differ, and then the shipped plays are made anew
// with tools/make_plays.sh. A change that plays every corpus play alike (a comment, a rename, a
// faster way to the same floats) keeps the number, and so every stored play stays current.
#pragma once

namespace play {

inline constexpr int playRules = 1;

} // namespace play
