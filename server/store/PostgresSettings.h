// PostgresSettings: a PostgreSQL address (a libpq connection URI) with the service's bounds on
// every wait filled in where the address names none, and the waits those bounds come to.
//
//   connect_timeout      2 s      to open a connection, the login included
//   statement_timeout    3000 ms  for the database to run one statement (sent as options=-c …)
//   keepalives           1        TCP keep-alive probes on idle connections:
//   keepalives_idle      10 s       the first after 10 s without traffic,
//   keepalives_interval  3 s        then every 3 s,
//   keepalives_count     3          and the connection is dead after 3 unanswered
//   tcp_user_timeout     10000 ms sent bytes unacknowledged this long end the connection
//
// The service itself waits for an answer at most the statement time-out plus a second (the
// database may be stopped, and then it enforces nothing), and for a connection at most the
// connect time-out. A bound of 0 named in the address means no bound, as in libpq.
#pragma once
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace server {

struct PostgresSettings {
    std::vector<std::pair<std::string, std::string>> params;   // libpq keywords and their values
    std::chrono::milliseconds connectWait{0};                  // 0: none
    std::chrono::milliseconds answerWait{0};                   // 0: none

    // The most a request may wait for the database: a connection and one answer. 0: none.
    std::chrono::milliseconds requestWait() const {
        return connectWait.count() && answerWait.count() ? connectWait + answerWait : std::chrono::milliseconds{0};
    }
    // The value of keyword, empty when it has none.
    std::string value(const std::string& keyword) const;

    // Throws StoreError when the address does not read or a bound in it is not a duration.
    static PostgresSettings fromAddress(const std::string& address);
};

} // namespace server
