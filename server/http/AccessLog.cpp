#include "server/http/AccessLog.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace server {
namespace {

constexpr std::size_t flushBytes = 64 * 1024;
constexpr std::size_t maxPendingBytes = 16 * 1024 * 1024;   // past this a stuck log drops lines

// Keeps a line free of anything that could fake another line or a terminal sequence.
void appendClean(std::string& line, std::string_view text) {
    for (char c : text) line += (c >= 0x21 && c <= 0x7e && c != '"') ? c : '?';
}

} // namespace

AccessLog::AccessLog(int logFd) : fd(logFd), writer([this] { writeLoop(); }) {}

AccessLog::~AccessLog() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    writer.join();
}

void AccessLog::record(std::string_view client, std::string_view method, std::string_view path, int status,
                       std::size_t bytes, std::chrono::microseconds duration) {
    // The time text changes once a second; each thread formats it only then.
    thread_local std::time_t stampedAt = -1;
    thread_local char stamp[32];
    const std::time_t now = std::time(nullptr);
    if (now != stampedAt) {
        std::tm utc{};
        gmtime_r(&now, &utc);
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
        stampedAt = now;
    }

    std::string line;
    line.reserve(128 + path.size());
    line += stamp;
    line += ' ';
    appendClean(line, client);
    line += " \"";
    appendClean(line, method);
    line += ' ';
    appendClean(line, path.substr(0, 512));
    line += "\" ";
    line += std::to_string(status);
    line += ' ';
    line += std::to_string(bytes);
    line += ' ';
    // Milliseconds with three decimals: what an operator reads, to the microsecond.
    const auto micros = duration.count();
    char took[32];
    std::snprintf(took, sizeof took, "%lld.%03lldms\n", static_cast<long long>(micros / 1000),
                  static_cast<long long>(micros % 1000));
    line += took;

    bool full = false;
    {
        std::lock_guard lock(mutex);
        if (pending.size() + line.size() > maxPendingBytes) return;
        pending += line;
        full = pending.size() >= flushBytes;
    }
    if (full) wake.notify_one();
}

void AccessLog::writeLoop() {
    pthread_setname_np(pthread_self(), "access-log");
    std::string batch;
    for (;;) {
        bool last = false;
        {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, std::chrono::milliseconds(500),
                          [this] { return stopping || pending.size() >= flushBytes; });
            batch.swap(pending);
            last = stopping;
        }
        std::string_view rest = batch;
        while (!rest.empty()) {
            const ssize_t written = ::write(fd, rest.data(), rest.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;   // a broken log loses lines, never requests
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        batch.clear();
        if (last) return;
    }
}

} // namespace server
