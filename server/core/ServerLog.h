// ServerLog: every line the score service writes to standard error goes through here, so that one
// limit and one shape hold for all of them, libmicrohttpd's own messages among them. A line may
// be left out under a flood (at most ten a second, then one that counts the rest); lines an
// operator must see (the start, a recovery, a schema step, the stop) never are. Control bytes and
// anything outside printable ASCII are escaped (\xNN), so a client's text can neither make a line
// of its own nor reach a terminal. On the journal (standard error is the stream JOURNAL_STREAM
// names) a line starts with its priority ("<3>") and the journal adds the time; anywhere else it
// starts with the UTC time to the millisecond and the level's name. Never pass a token.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace server {

// syslog's priorities, which the journal reads from a "<N>" prefix.
enum class Severity { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Through the limit: what may repeat with every request (a full disk, a Graph that is down).
void logLine(Severity severity, std::string_view what);
// Never left out, and not counted against the limit.
void logAlways(Severity severity, std::string_view what);
inline void logProblem(std::string_view what) { logLine(Severity::Error, what); }
void setProblemLogQuiet(bool quiet);   // tests that provoke failures on purpose

// One line as it is written, with its line end: journal is whether standard error is the journal.
std::string formatLogLine(Severity severity, std::string_view what, bool journal,
                          std::chrono::system_clock::time_point at);
// Whether fd is the stream the journal handed this process (JOURNAL_STREAM, "DEVICE:INODE").
bool isJournalStream(int fd);

} // namespace server
