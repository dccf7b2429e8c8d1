// The play version of this build: a digest of what decides how a play turns out (the play's and
// the game framework's sources, the level layouts among them, the Box2D version and the processor
// architecture). Two builds with the same version play every replay alike; cmake/PlayVersion.cmake
// works it out at build time. Sixteen lower-case hex digits.
#pragma once
#include <string_view>

namespace play {

std::string_view playVersion();

} // namespace play
