/*
 * Runs PostgreSQL commands through libpq's non-blocking calls, so that each wait has a deadline
 * and can be cut short through a wake descriptor. A connection must be opened first; the run and
 * prepare calls then send a command and pass the send's outcome to finish(), which collects
 * results through next(). Both next() and the connecting loop wait in await(). A failed wait or
 * transfer leaves its reason in lost, which error() prefers to libpq's own message.
 */
#include "server/store/PostgresConnection.h"

#include "server/store/PostgresMessages.h"
#include "server/store/ScoreStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>

namespace server {
namespace {
constexpr const char* closingReason = "the connection is closing";
} // namespace

// A query that finds no rows still succeeds. A null result and the COPY statuses do not, so a
// caller starting a COPY has to check the status itself.
bool succeeded(const PostgresResult& result) {
    if (!result) return false;
    const auto status = PQresultStatus(result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// A zero bound adds no limit; otherwise the earlier time wins: with 10 s left and a bound of 3 s,
// the wait ends after 3 s.
PostgresConnection::Clock::time_point PostgresConnection::within(std::chrono::milliseconds bound,
                                                                 Clock::time_point deadline) {
    return bound.count() ? std::min(deadline, Clock::now() + bound) : deadline;
}

void PostgresConnection::open(const PostgresSettings& settings, Clock::time_point deadline,
                              const std::vector<std::pair<std::string, std::string>>& overrides, int wakeFd) {
    deadline = within(settings.connectWait, deadline);
    wake = wakeFd;
    // A reason left from an earlier use would otherwise hide libpq's message in error().
    lost.clear();
    std::vector<const char*> keywords, values;
    for (const auto& param : settings.params) {
        const std::string& keyword = param.first;
        // An overridden keyword is left out here and added below, so it is passed once, with the
        // override's value.
        const bool overridden = std::any_of(overrides.begin(), overrides.end(), [&](const auto& o) { return o.first == keyword; });
        if (overridden) continue;
        keywords.push_back(keyword.c_str());
        values.push_back(param.second.c_str());
    }
    for (const auto& [keyword, value] : overrides) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    // libpq finds the end of both arrays by the null keyword.
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    pg.reset(PQconnectStartParams(keywords.data(), values.data(), 0));
    if (!pg) throw StoreError("postgresql: out of memory");
    // libpq's own connect_timeout holds only for its blocking calls: here the polls keep it.
    auto state = PGRES_POLLING_WRITING;
    while (PQstatus(pg.get()) != CONNECTION_BAD && state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        if (!await(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline))
            throw StoreError("postgresql: cannot connect: " +
                             (wake >= 0 && lost == closingReason ? lost : std::string("no answer within the connect time-out")));
        state = PQconnectPoll(pg.get());
    }
    if (state != PGRES_POLLING_OK || PQsetnonblocking(pg.get(), 1) != 0)
        throw StoreError("postgresql: cannot connect: " + error());
    routeNotices(pg.get());
}

// After a failed SQL statement lost is still empty, so the server's message comes through.
std::string PostgresConnection::error() const { return lost.empty() ? oneLine(PQerrorMessage(pg.get())) : lost; }

void PostgresConnection::fail() {
    // The first reason stays: a time-out noted by await() is not replaced by libpq's text.
    if (lost.empty()) lost = oneLine(PQerrorMessage(pg.get()));
    if (lost.empty()) lost = "the connection failed";
}

bool PostgresConnection::await(short events, Clock::time_point deadline) {
    for (;;) {
        int wait = -1;
        if (deadline != Clock::time_point::max()) {
            // Rounded up, so 0.4 ms left waits 1 ms instead of counting as expired.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                lost = "the database did not answer in time";
                return false;
            }
            // The cap keeps the value within poll's int; a longer wait goes round the loop again
            // and recomputes what is left.
            wait = static_cast<int>(std::min<long long>(left, 60'000));
        }
        pollfd ready[2] = {{PQsocket(pg.get()), events, 0}, {wake, POLLIN, 0}};
        const int got = poll(ready, wake < 0 ? 1 : 2, wait);
        // Checked before the socket, so closing wins even when data has arrived too.
        if (got > 0 && wake >= 0 && (ready[1].revents & POLLIN)) {
            lost = closingReason;
            return false;
        }
        if (got > 0) return true;
        if (got < 0 && errno != EINTR) {
            lost = std::string("poll: ") + std::strerror(errno);
            return false;
        }
    }
}

PostgresResult PostgresConnection::next(Clock::time_point deadline) {
    if (broken()) return {};
    // Input is read while sending as well, since a server blocked on its own output may stop
    // reading ours.
    for (int flushed; (flushed = PQflush(pg.get())) != 0;) {
        if (flushed < 0 || !await(POLLOUT | POLLIN, deadline) || !PQconsumeInput(pg.get())) {
            fail();
            return {};
        }
    }
    while (PQisBusy(pg.get())) {
        if (!await(POLLIN, deadline) || !PQconsumeInput(pg.get())) {
            fail();
            return {};
        }
    }
    return PostgresResult(PQgetResult(pg.get()));
}

// Reads until libpq returns null, without which the connection could not take another command. Of
// several statements' results the last is kept.
PostgresResult PostgresConnection::finish(int sent, Clock::time_point deadline) {
    if (sent != 1) {
        fail();
        return {};
    }
    PostgresResult last;
    while (PostgresResult result = next(deadline)) {
        last = std::move(result);
        // COPY's data follows its first result, read apart (PQgetCopyData): the caller takes it from here.
        const auto status = PQresultStatus(last.get());
        // libpq would hand out the same COPY result again and again, so the loop would not end.
        if (status == PGRES_COPY_OUT || status == PGRES_COPY_IN) break;
    }
    // A null from next() means either the command's end or a failure; after a failure, earlier
    // results are dropped.
    if (broken()) return {};
    return last;
}

PostgresResult PostgresConnection::run(const char* sql, Clock::time_point deadline) {
    return finish(PQsendQuery(pg.get(), sql), deadline);
}

PostgresResult PostgresConnection::runPrepared(const std::string& name, int count, const char* const* params,
                                               Clock::time_point deadline, const int* lengths, const int* formats,
                                               int resultFormat) {
    return finish(PQsendQueryPrepared(pg.get(), name.c_str(), count, params, lengths, formats, resultFormat), deadline);
}

void PostgresConnection::prepare(const std::string& name, const std::string& sql, Clock::time_point deadline) {
    require(finish(PQsendPrepare(pg.get(), name.c_str(), sql.c_str(), 0, nullptr), deadline), "preparing " + name);
}

void PostgresConnection::require(const PostgresResult& result, const std::string& what) const {
    if (!succeeded(result)) throw StoreError("postgresql: " + what + ": " + error());
}

} // namespace server
