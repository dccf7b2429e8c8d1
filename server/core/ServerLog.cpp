#include "server/core/ServerLog.h"
#include "platform/Guarded.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace server {
namespace {

// A failure that repeats for every request would otherwise write a line per request: at most this
// many lines a second, then a count of those left out.
constexpr int linesPerSecond = 10;

platform::Mutex logMutex;
std::atomic<bool> quiet{false};
std::chrono::steady_clock::time_point windowStart QUILLABY_GUARDED_BY(logMutex);
int linesInWindow QUILLABY_GUARDED_BY(logMutex) = 0;
long leftOut QUILLABY_GUARDED_BY(logMutex) = 0;

const char* levelName(Severity severity) {
    switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Notice: return "notice";
    case Severity::Info: return "info";
    }
    return "error";
}

void appendEscaped(std::string& line, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            line += c;
        } else if (byte == '\\') {
            line += "\\\\";
        } else {
            line += "\\x";
            line += hex[byte >> 4];
            line += hex[byte & 0xf];
        }
    }
}

// Asked once: the journal's stream stays standard error for the life of the process.
bool onJournal() {
    static const bool journal = isJournalStream(STDERR_FILENO);
    return journal;
}

// One write(2) per line, so that lines of threads writing together never interleave.
void writeLine(Severity severity, std::string_view what) {
    const std::string line = formatLogLine(severity, what, onJournal(), std::chrono::system_clock::now());
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;   // a broken log loses lines, never requests
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Once a second has passed, says how many lines it left out and opens a new one.
void turnWindow(std::chrono::steady_clock::time_point now) QUILLABY_REQUIRES(logMutex) {
    if (now - windowStart < std::chrono::seconds(1)) return;
    if (leftOut > 0) writeLine(Severity::Warning, std::to_string(leftOut) + " more problem lines left out");
    windowStart = now;
    linesInWindow = 0;
    leftOut = 0;
}

} // namespace

std::string formatLogLine(Severity severity, std::string_view what, bool journal,
                          std::chrono::system_clock::time_point at) {
    std::string line;
    line.reserve(48 + what.size());
    if (journal) {
        line += '<';
        line += static_cast<char>('0' + static_cast<int>(severity));
        line += '>';   // the journal names the program itself
    } else {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        char stamp[40];
        const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
        std::snprintf(stamp + length, sizeof stamp - length, ".%03dZ ", static_cast<int>(millis));
        line += stamp;
        line += levelName(severity);
        line += " quillaby-scores: ";
    }
    appendEscaped(line, what);
    line += '\n';
    return line;
}

bool isJournalStream(int fd) {
    const char* named = std::getenv("JOURNAL_STREAM");
    if (!named) return false;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(named, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat found{};
    if (fstat(fd, &found) != 0) return false;
    return static_cast<unsigned long long>(found.st_dev) == device && static_cast<unsigned long long>(found.st_ino) == inode;
}

void logLine(Severity severity, std::string_view what) {
    if (quiet) return;
    const auto now = std::chrono::steady_clock::now();
    platform::MutexLock lock(logMutex);
    turnWindow(now);
    if (linesInWindow >= linesPerSecond) {
        ++leftOut;
        return;
    }
    ++linesInWindow;
    writeLine(severity, what);
}

void logAlways(Severity severity, std::string_view what) {
    if (quiet) return;
    platform::MutexLock lock(logMutex);
    turnWindow(std::chrono::steady_clock::now());
    // What was left out comes first, so that a recovery or the stop is read after it.
    if (leftOut > 0) writeLine(Severity::Warning, std::to_string(leftOut) + " more problem lines left out");
    leftOut = 0;
    writeLine(severity, what);
}

void setProblemLogQuiet(bool value) { quiet = value; }

} // namespace server
