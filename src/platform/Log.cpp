/*
 * Writes warnings to standard error behind a program prefix, unless an atomic flag has silenced
 * them.
 */
#include "platform/Log.h"

#include <atomic>
#include <cstdio>

namespace platform {
namespace {
std::atomic<bool> quiet{false};
}

void logWarning(std::string_view what) {
    if (quiet) return;
    std::fprintf(stderr, "quillaby: %.*s\n", static_cast<int>(what.size()), what.data());
}

void setLogQuiet(bool value) { quiet = value; }

} // namespace platform
