// The play version of this build: the name of the play's behaviour, carried by every replay. It
// digests the play's rules number (play/PlayRules.h), the pinned Box2D sources and the
// floating-point rules, never the source text or the processor: two builds with the same version
// play every replay alike, which the corpus check holds honest. cmake/PlayVersion.cmake works it
// out at build time. Sixteen lower-case hex digits.
#pragma once
#include <string_view>

namespace play {

std::string_view playVersion();

} // namespace play
