// PostgresConnection: one libpq connection driven through its asynchronous calls, so that no
// wait on the database is longer than the deadline each call is given. A connection that failed
// or overran a deadline is lost (broken()) and is never to be used again: drop it and connect
// anew. Used by one thread at a time.
#pragma once
#include "server/store/PostgresSettings.h"

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server {

struct PostgresResultClear {
    void operator()(PGresult* result) const noexcept { PQclear(result); }
};
using PostgresResult = std::unique_ptr<PGresult, PostgresResultClear>;

// A statement's result that reports success (a command, or rows).
bool succeeded(const PostgresResult& result);

class PostgresConnection {
public:
    using Clock = std::chrono::steady_clock;

    // When a wait of bound that starts now ends, and at the latest deadline; a bound of 0 is none.
    static Clock::time_point within(std::chrono::milliseconds bound, Clock::time_point deadline = Clock::time_point::max());

    // Opens a connection to settings' address within its connect bound and by deadline; overrides
    // replace the address's keywords of the same name. Every wait also ends when wakeFd (if not
    // -1) becomes readable. Its notices go to the log (PostgresMessages). Throws StoreError.
    void open(const PostgresSettings& settings, Clock::time_point deadline,
              const std::vector<std::pair<std::string, std::string>>& overrides = {}, int wakeFd = -1);

    PGconn* get() const { return pg.get(); }
    bool broken() const { return !lost.empty() || PQstatus(pg.get()) != CONNECTION_OK; }
    // Why the connection failed: its own reason, else libpq's last message.
    std::string error() const;
    // Counts the connection as lost, for libpq's reason if it has one.
    void fail();

    // Until the socket is ready for events; false (and the connection lost) once deadline passes.
    bool await(short events, Clock::time_point deadline);
    // Sends whatever libpq holds, waits until a result is whole and returns it: nullptr once the
    // statement's results are done, or when the connection failed or overran deadline (broken()).
    PostgresResult next(Clock::time_point deadline);
    // The last result of a statement sent (sent: what the send call returned), as PQexec gives
    // it; nullptr when the connection failed.
    PostgresResult finish(int sent, Clock::time_point deadline);
    PostgresResult run(const char* sql, Clock::time_point deadline);
    PostgresResult runPrepared(const std::string& name, int count, const char* const* params, Clock::time_point deadline,
                               const int* lengths = nullptr, const int* formats = nullptr, int resultFormat = 0);
    void prepare(const std::string& name, const std::string& sql, Clock::time_point deadline);
    // Throws StoreError naming what when result is missing or not a success.
    void require(const PostgresResult& result, const std::string& what) const;

private:
    struct Finish {
        void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
    };
    std::unique_ptr<PGconn, Finish> pg;
    std::string lost;   // why the connection may no longer be used; empty while sound
    int wake = -1;
};

} // namespace server
