// What the PostgreSQL stores do with the server's messages: errors become one line, and of the
// notices only warnings and worse reach the log (a NOTICE such as "relation already exists,
// skipping" at every start is no one's problem).
#pragma once
#include <string>

struct pg_conn;

namespace server {

// A libpq message (possibly several lines, ending in a newline) as one line.
std::string oneLine(const char* message);

// Routes connection's notices to logProblem from now on: WARNING and above, NOTICE and below dropped.
void routeNotices(pg_conn* connection);

} // namespace server
