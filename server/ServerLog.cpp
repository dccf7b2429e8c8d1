#include "server/ServerLog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace server {
namespace {

// A failure that repeats for every request (a full disk, a Graph that is down) would otherwise
// write a line per request: at most this many lines a second, then a count of those left out.
constexpr int linesPerSecond = 10;

std::mutex logMutex;
std::atomic<bool> quiet{false};
std::chrono::steady_clock::time_point windowStart;   // guarded by logMutex
int linesInWindow = 0;                               // guarded by logMutex
long leftOut = 0;                                    // guarded by logMutex

} // namespace

void logProblem(std::string_view what) {
    if (quiet) return;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(logMutex);
    if (now - windowStart >= std::chrono::seconds(1)) {
        if (leftOut > 0) std::fprintf(stderr, "quillaby-scores: %ld more problem lines left out\n", leftOut);
        windowStart = now;
        linesInWindow = 0;
        leftOut = 0;
    }
    if (linesInWindow >= linesPerSecond) {
        ++leftOut;
        return;
    }
    ++linesInWindow;
    std::fprintf(stderr, "quillaby-scores: %.*s\n", static_cast<int>(what.size()), what.data());
}

void setProblemLogQuiet(bool value) { quiet = value; }

} // namespace server
