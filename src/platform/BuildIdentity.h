// BuildIdentity: which build a program is, for its --version and the score service's first log
// line and metrics. Written at build time (cmake/BuildIdentity.cmake); no operating system call.
#pragma once
#include <string_view>

namespace platform {

std::string_view programVersion();   // the project's version, e.g. "0.1"
std::string_view buildCommit();      // the source tree's git commit (12 hex digits), or "unknown"

} // namespace platform
