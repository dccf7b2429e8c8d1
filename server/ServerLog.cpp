#include "server/ServerLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace server {
namespace {
std::mutex logMutex;
std::atomic<bool> quiet{false};
} // namespace

void logProblem(std::string_view what) {
    if (quiet) return;
    std::lock_guard lock(logMutex);
    std::fprintf(stderr, "quillaby-scores: %.*s\n", static_cast<int>(what.size()), what.data());
}

void setProblemLogQuiet(bool value) { quiet = value; }

} // namespace server
