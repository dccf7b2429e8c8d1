/*
 * Flattens libpq's messages to single lines and, through a receiver set on each connection, passes
 * its notices to the log by severity.
 */
#include "server/store/PostgresMessages.h"

#include "server/core/ServerLog.h"

#include <libpq-fe.h>

#include <cstring>

namespace server {

std::string oneLine(const char* message) {
    // A null message gives an empty string.
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // The trailing newline is already gone, so "a\nb\n" ends as "a b".
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

void routeNotices(PGconn* connection) {
    PQsetNoticeReceiver(
        connection,
        [](void*, const PGresult* notice) {
            // The untranslated severity: WARNING, NOTICE, INFO, DEBUG or LOG.
            const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
            // Drops by name, so a notice without a severity field is still logged.
            if (severity && (std::strcmp(severity, "NOTICE") == 0 || std::strcmp(severity, "INFO") == 0 ||
                             std::strcmp(severity, "DEBUG") == 0 || std::strcmp(severity, "LOG") == 0))
                return;
            logProblem("postgresql: " + oneLine(PQresultErrorMessage(notice)));
        },
        nullptr);
}

} // namespace server
