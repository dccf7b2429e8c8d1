#include "server/PostgresScoreStore.h"

#include <libpq-fe.h>

#include <array>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>
#include <future>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include <poll.h>
#include <pthread.h>

namespace server {
namespace {

constexpr int schemaVersion = 1;

struct ResultClear {
    void operator()(PGresult* result) const noexcept { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClear>;

std::string lastLine(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

bool succeeded(const Result& result) {
    const auto status = PQresultStatus(result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// A serialization failure or a deadlock: the transaction was rolled back and may simply run again.
bool mayRetry(const Result& result) {
    const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    return state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0);
}

// The whole list in one statement, one plan for every length.
constexpr const char* bestSql =
    "SELECT uid, hundredths FROM scores WHERE nut = $1 AND lvl = $2 AND uid = ANY($3::VARCHAR[])";

// A text[] literal of the uids, each quoted, so nothing in a uid is read as syntax.
std::string arrayLiteral(const std::vector<std::string>& items) {
    std::string text = "{";
    for (const auto& item : items) {
        if (text.size() > 1) text += ',';
        text += '"';
        for (const char c : item) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text + "}";
}

// The rows of a lookup's result in the order of its list (the database answers in its own).
std::vector<BestScore> orderedScores(const PGresult* result, const std::vector<std::string>& uids) {
    std::unordered_map<std::string_view, std::int64_t> byUid;
    const int rows = PQntuples(result);
    for (int row = 0; row < rows; ++row) {
        const char* text = PQgetvalue(result, row, 1);
        std::int64_t hundredths = 0;
        std::from_chars(text, text + std::strlen(text), hundredths);
        byUid.emplace(std::string_view(PQgetvalue(result, row, 0)), hundredths);
    }
    std::vector<BestScore> ordered;
    ordered.reserve(byUid.size());
    for (const auto& uid : uids)
        if (const auto score = byUid.find(uid); score != byUid.end()) ordered.push_back({uid, score->second});
    return ordered;
}

std::string upsertStatementName(int rows) { return "submit_" + std::to_string(rows); }

// rows distinct keys in one statement; their order is the order the rows are locked in.
std::string upsertStatementSql(int rows) {
    std::string sql = "INSERT INTO scores AS t (nut, lvl, uid, hundredths) VALUES ";
    for (int row = 0; row < rows; ++row) {
        const int first = row * 4 + 1;
        if (row) sql += ", ";
        sql += "($" + std::to_string(first) + "::SMALLINT, $" + std::to_string(first + 1) + "::SMALLINT, $" +
               std::to_string(first + 2) + "::VARCHAR, $" + std::to_string(first + 3) + "::BIGINT)";
    }
    return sql + " ON CONFLICT (uid, nut, lvl) DO UPDATE SET hundredths = LEAST(t.hundredths, EXCLUDED.hundredths)"
                 " WHERE EXCLUDED.hundredths < t.hundredths";
}

} // namespace

struct PostgresScoreStore::Connection {
    struct Finish {
        void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
    };
    std::unique_ptr<PGconn, Finish> pg;
    std::string lost;                // why the connection may no longer be used; empty while sound
    std::set<int> preparedUpserts;   // by number of rows
    bool preparedBest = false;

    bool broken() const { return !lost.empty() || PQstatus(pg.get()) != CONNECTION_OK; }
    std::string error() const { return lost.empty() ? lastLine(PQerrorMessage(pg.get())) : lost; }

    void fail() {
        if (lost.empty()) lost = lastLine(PQerrorMessage(pg.get()));
        if (lost.empty()) lost = "the connection failed";
    }

    // Until the socket is ready for events; false (and the connection lost) once deadline passes.
    bool await(short events, Clock::time_point deadline) {
        for (;;) {
            int wait = -1;
            if (deadline != Clock::time_point::max()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) {
                    lost = "the database did not answer in time";
                    return false;
                }
                wait = static_cast<int>(std::min<long long>(left, 60'000));
            }
            pollfd ready{PQsocket(pg.get()), events, 0};
            const int got = poll(&ready, 1, wait);
            if (got > 0) return true;
            if (got < 0 && errno != EINTR) {
                lost = std::string("poll: ") + std::strerror(errno);
                return false;
            }
        }
    }

    // Sends whatever libpq holds, waits until a result is whole and returns it: nullptr once the
    // statement's results are done, or when the connection failed or overran deadline (broken()).
    Result next(Clock::time_point deadline) {
        if (broken()) return {};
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
        return Result(PQgetResult(pg.get()));
    }

    // The last result of a statement sent (sent: what the send call returned), as PQexec gives
    // it; nullptr when the connection failed.
    Result finish(int sent, Clock::time_point deadline) {
        if (sent != 1) {
            fail();
            return {};
        }
        Result last;
        while (Result result = next(deadline)) last = std::move(result);
        if (broken()) return {};
        return last;
    }

    Result run(const char* sql, Clock::time_point deadline) { return finish(PQsendQuery(pg.get(), sql), deadline); }

    Result runPrepared(const std::string& name, int count, const char* const* params, Clock::time_point deadline) {
        return finish(PQsendQueryPrepared(pg.get(), name.c_str(), count, params, nullptr, nullptr, 0), deadline);
    }

    void require(const Result& result, const std::string& what) {
        if (!result || !succeeded(result)) throw StoreError("postgresql: " + what + ": " + error());
    }

    void prepare(const std::string& name, const std::string& sql, Clock::time_point deadline) {
        require(finish(PQsendPrepare(pg.get(), name.c_str(), sql.c_str(), 0, nullptr), deadline), "preparing " + name);
    }

    void prepareBest(Clock::time_point deadline) {
        if (preparedBest) return;
        prepare("best", bestSql, deadline);
        preparedBest = true;
    }

    void prepareUpsert(int rows, Clock::time_point deadline) {
        if (preparedUpserts.contains(rows)) return;
        prepare(upsertStatementName(rows), upsertStatementSql(rows), deadline);
        preparedUpserts.insert(rows);
    }
};

PostgresScoreStore::PostgresScoreStore(std::string address, int readers, int writers)
    : settings(PostgresSettings::fromAddress(address)) {
    auto first = connect(within(settings.connectWait));
    // Instances may start together: every step tolerates another instance doing it at once.
    // The key carries the value where the engine allows it, so that a query reads the index
    // alone; engines whose primary key holds the whole row anyway may refuse the INCLUDE.
    const std::vector<std::vector<const char*>> steps = {
        {"CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL PRIMARY KEY)"},
        {"CREATE TABLE IF NOT EXISTS scores (nut SMALLINT NOT NULL, lvl SMALLINT NOT NULL,"
         " uid VARCHAR(32) NOT NULL, hundredths BIGINT NOT NULL, PRIMARY KEY (uid, nut, lvl) INCLUDE (hundredths))",
         "CREATE TABLE IF NOT EXISTS scores (nut SMALLINT NOT NULL, lvl SMALLINT NOT NULL,"
         " uid VARCHAR(32) NOT NULL, hundredths BIGINT NOT NULL, PRIMARY KEY (uid, nut, lvl))"},
        {"INSERT INTO schema_version (version) VALUES (1) ON CONFLICT DO NOTHING"},
    };
    for (const auto& forms : steps) {
        Result result;
        for (const char* form : forms) {
            result = first->run(form, within(settings.answerWait));
            if (!first->broken() && !succeeded(result))   // lost a race with another instance
                result = first->run(form, within(settings.answerWait));
            if (first->broken() || succeeded(result)) break;
        }
        first->require(result, "creating the schema");
    }
    auto version = first->run("SELECT max(version) FROM schema_version", within(settings.answerWait));
    first->require(version, "reading the schema version");
    int found = 0;
    const char* text = PQgetvalue(version.get(), 0, 0);
    std::from_chars(text, text + std::strlen(text), found);
    if (found > schemaVersion)
        throw StoreError("postgresql: the database has schema version " + std::to_string(found) +
                         ", newer than this program's " + std::to_string(schemaVersion));
    first.reset();
    for (int i = 0; i < std::max(1, writers); ++i) threads.emplace_back([this] { writeLoop(); });
    for (int i = 0; i < std::max(1, readers); ++i) threads.emplace_back([this] { readLoop(); });
    health = std::thread([this] { healthLoop(); });
}

PostgresScoreStore::~PostgresScoreStore() {
    queue.close();
    lookups.close();
    {
        std::lock_guard lock(healthMutex);
        closing = true;
    }
    healthAsked.notify_all();
    for (auto& thread : threads) thread.join();
    health.join();
}

PostgresScoreStore::Clock::time_point PostgresScoreStore::within(std::chrono::milliseconds bound,
                                                                 Clock::time_point deadline) {
    return bound.count() ? std::min(deadline, Clock::now() + bound) : deadline;
}

std::unique_ptr<PostgresScoreStore::Connection> PostgresScoreStore::connect(Clock::time_point deadline) {
    deadline = within(settings.connectWait, deadline);
    std::vector<const char*> keywords, values;
    for (const auto& [keyword, value] : settings.params) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    auto connection = std::make_unique<Connection>();
    connection->pg.reset(PQconnectStartParams(keywords.data(), values.data(), 0));
    if (!connection->pg) throw StoreError("postgresql: out of memory");
    // libpq's own connect_timeout holds only for its blocking calls: here the polls keep it.
    auto state = PGRES_POLLING_WRITING;
    while (PQstatus(connection->pg.get()) != CONNECTION_BAD && state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        if (!connection->await(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline))
            throw StoreError("postgresql: cannot connect: no answer within the connect time-out");
        state = PQconnectPoll(connection->pg.get());
    }
    if (state != PGRES_POLLING_OK || PQsetnonblocking(connection->pg.get(), 1) != 0)
        throw StoreError("postgresql: cannot connect: " + connection->error());
    return connection;
}

void PostgresScoreStore::submit(const SubmittedScore& score) { submitAndWait(score); }

void PostgresScoreStore::submitThen(SubmittedScore score, std::function<void(std::string)> done) {
    Pending pending{std::move(score), std::move(done), within(settings.requestWait())};
    if (!queue.push(pending)) pending.done("postgresql: the store is closing");
}

void PostgresScoreStore::writeLoop() {
    pthread_setname_np(pthread_self(), "pg-writer");
    std::unique_ptr<Connection> connection;
    std::vector<Pending> batch;
    // Until closed, and every submission has been answered.
    while (queue.take(batch, maxBatch)) commit(connection, batch);
}

void PostgresScoreStore::commit(std::unique_ptr<Connection>& connection, std::vector<Pending>& batch) {
    // What waited past its bound (behind a database that stopped answering) is turned away
    // without being sent: it is not stored, and the client may send it again.
    const auto now = Clock::now();
    const auto late = std::stable_partition(batch.begin(), batch.end(), [&](const Pending& p) { return p.deadline > now; });
    for (auto waited = late; waited != batch.end(); ++waited)
        waited->done("postgresql: the database did not answer in time");
    batch.erase(late, batch.end());
    if (batch.empty()) return;
    const auto deadline =
        std::min_element(batch.begin(), batch.end(), [](const Pending& a, const Pending& b) { return a.deadline < b.deadline; })
            ->deadline;

    // One row per key, the lowest value of the batch: a statement may not touch a row twice.
    // Sorted by key, so that writers (of this instance or another) lock rows in the same order
    // and never wait for each other in a circle.
    std::vector<const Pending*> rows;
    rows.reserve(batch.size());
    for (const Pending& pending : batch) rows.push_back(&pending);
    const auto key = [](const Pending* p) { return std::tie(p->uid, p->nutType, p->level); };
    std::sort(rows.begin(), rows.end(), [&](const Pending* a, const Pending* b) {
        return key(a) < key(b) || (key(a) == key(b) && a->hundredths < b->hundredths);
    });
    rows.erase(std::unique(rows.begin(), rows.end(), [&](const Pending* a, const Pending* b) { return key(a) == key(b); }),
               rows.end());

    std::vector<std::string> numbers;   // nut, level and value of each row as text
    numbers.reserve(rows.size() * 3);
    std::vector<const char*> params;
    params.reserve(rows.size() * 4);
    for (const Pending* row : rows) {
        numbers.push_back(std::to_string(row->nutType));
        numbers.push_back(std::to_string(row->level));
        numbers.push_back(std::to_string(row->hundredths));
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        params.push_back(numbers[i * 3].c_str());
        params.push_back(numbers[i * 3 + 1].c_str());
        params.push_back(rows[i]->uid.c_str());
        params.push_back(numbers[i * 3 + 2].c_str());
    }
    const int count = static_cast<int>(rows.size());
    const std::string name = upsertStatementName(count);

    std::string error = "postgresql: the database did not answer in time";
    // Keeping the minimum is idempotent, so running the statement again is always safe: on a
    // fresh connection after the old one died (a restarted server, a dropped idle connection),
    // after the database rolled it back for a deadlock or a serialization conflict, and after a
    // wait past the bound left it unknown whether the commit happened.
    for (int attempt = 0; attempt < 4 && Clock::now() < deadline; ++attempt) {
        try {
            if (!connection || connection->broken()) connection = connect(deadline);
            const auto answerBy = within(settings.answerWait, deadline);
            connection->prepareUpsert(count, answerBy);
            Result result = connection->runPrepared(name, count * 4, params.data(), answerBy);
            if (result && succeeded(result)) {
                error.clear();
                break;
            }
            error = "postgresql: storing scores: " + connection->error();
            if (!mayRetry(result) && !connection->broken()) break;
        } catch (const StoreError& failure) {
            error = failure.what();
            if (connection && !connection->broken()) break;   // the statement itself was refused
        }
    }
    for (Pending& pending : batch) pending.done(error);
}

std::vector<BestScore> PostgresScoreStore::best(int nutType, int level, const std::vector<std::string>& uids) {
    std::promise<std::pair<std::vector<BestScore>, std::string>> result;
    auto answered = result.get_future();
    bestThen(nutType, level, uids, [&result](std::vector<BestScore> found, std::string error) {
        result.set_value({std::move(found), std::move(error)});
    });
    auto [found, error] = answered.get();
    if (!error.empty()) throw StoreError(error);
    return found;
}

void PostgresScoreStore::bestThen(int nutType, int level, std::vector<std::string> uids,
                                  std::function<void(std::vector<BestScore>, std::string)> done) {
    if (uids.empty()) {
        done({}, {});
        return;
    }
    Lookup lookup{nutType, level, std::move(uids), std::move(done), within(settings.requestWait())};
    if (!lookups.push(lookup)) lookup.done({}, "postgresql: the store is closing");
}

void PostgresScoreStore::readLoop() {
    pthread_setname_np(pthread_self(), "pg-reader");
    std::unique_ptr<Connection> connection;
    std::vector<Lookup> batch;
    // Until closed, and every lookup has been answered.
    while (lookups.take(batch, maxPipeline)) {
        const auto now = Clock::now();
        const auto late = std::stable_partition(batch.begin(), batch.end(), [&](const Lookup& l) { return l.deadline > now; });
        for (auto waited = late; waited != batch.end(); ++waited)
            waited->done({}, "postgresql: the database did not answer in time");
        batch.erase(late, batch.end());
        if (batch.empty()) continue;
        std::vector<std::vector<BestScore>> found(batch.size());
        if (batch.size() == 1 || !lookUpTogether(connection, batch, found)) {
            for (std::size_t i = 0; i < batch.size(); ++i) {
                std::string error;
                try {
                    found[i] = lookUp(connection, batch[i]);
                } catch (const std::exception& failure) {
                    error = failure.what();
                }
                batch[i].done(std::move(found[i]), std::move(error));
            }
        } else {
            for (std::size_t i = 0; i < batch.size(); ++i) batch[i].done(std::move(found[i]), {});
        }
    }
}

bool PostgresScoreStore::lookUpTogether(std::unique_ptr<Connection>& connection, const std::vector<Lookup>& batch,
                                        std::vector<std::vector<BestScore>>& found) {
    const auto deadline =
        std::min_element(batch.begin(), batch.end(), [](const Lookup& a, const Lookup& b) { return a.deadline < b.deadline; })
            ->deadline;
    try {
        if (!connection || connection->broken()) connection = connect(deadline);
        connection->prepareBest(within(settings.answerWait, deadline));
    } catch (const StoreError&) {
        return false;   // the lookups one by one report why
    }
    const auto answerBy = within(settings.answerWait, deadline);
    PGconn* pg = connection->pg.get();
    if (PQenterPipelineMode(pg) != 1) return false;
    bool sound = true;
    for (const Lookup& lookup : batch) {
        const std::string nut = std::to_string(lookup.nutType);
        const std::string lvl = std::to_string(lookup.level);
        const std::string list = arrayLiteral(lookup.uids);
        const std::array<const char*, 3> params = {nut.c_str(), lvl.c_str(), list.c_str()};
        // libpq copies the parameters into its send buffer here.
        if (PQsendQueryPrepared(pg, "best", 3, params.data(), nullptr, nullptr, 0) != 1) sound = false;
    }
    if (sound && PQpipelineSync(pg) != 1) sound = false;
    for (std::size_t i = 0; sound && i < batch.size(); ++i) {
        Result result = connection->next(answerBy);
        if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK) sound = false;
        else found[i] = orderedScores(result.get(), batch[i].uids);
        while (sound && connection->next(answerBy)) {}   // the end of this statement's results
        if (connection->broken()) sound = false;
    }
    if (sound) {
        Result sync = connection->next(answerBy);
        sound = sync && PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC;
    }
    if (!sound || PQexitPipelineMode(pg) != 1) {
        connection.reset();   // in an unknown state: the lookups run again one by one on a new one
        return false;
    }
    return true;
}

std::vector<BestScore> PostgresScoreStore::lookUp(std::unique_ptr<Connection>& connection, const Lookup& lookup) {
    const std::string nut = std::to_string(lookup.nutType);
    const std::string lvl = std::to_string(lookup.level);
    const std::string list = arrayLiteral(lookup.uids);
    const std::array<const char*, 3> params = {nut.c_str(), lvl.c_str(), list.c_str()};
    for (int attempt = 0;; ++attempt) {
        if (Clock::now() >= lookup.deadline) throw StoreError("postgresql: the database did not answer in time");
        if (!connection || connection->broken()) connection = connect(lookup.deadline);
        const auto answerBy = within(settings.answerWait, lookup.deadline);
        connection->prepareBest(answerBy);
        Result result = connection->runPrepared("best", 3, params.data(), answerBy);
        if (!result || !succeeded(result)) {
            if (attempt == 0 && connection->broken()) continue;   // reading is safe to repeat
            connection->require(result, "reading scores");
        }
        return orderedScores(result.get(), lookup.uids);
    }
}

void PostgresScoreStore::readyThen(std::function<void(std::string)> done) {
    {
        std::lock_guard lock(healthMutex);
        if (!closing) {
            healthWaiting.push_back(std::move(done));
            healthAsked.notify_one();
            return;
        }
    }
    done("postgresql: the store is closing");
}

void PostgresScoreStore::healthLoop() {
    pthread_setname_np(pthread_self(), "pg-health");
    std::unique_ptr<Connection> connection;
    std::unique_lock lock(healthMutex);
    for (;;) {
        healthAsked.wait(lock, [this] { return closing || !healthWaiting.empty(); });
        if (healthWaiting.empty()) return;
        lock.unlock();
        const std::string error = closing ? "postgresql: the store is closing" : check(connection);
        lock.lock();
        // Those who asked while the check ran get its outcome: none waits for a second check.
        auto asked = std::move(healthWaiting);
        healthWaiting.clear();
        lock.unlock();
        for (auto& done : asked) done(error);
        lock.lock();
    }
}

std::string PostgresScoreStore::check(std::unique_ptr<Connection>& connection) {
    const auto deadline = Clock::now() + healthWait;
    try {
        if (!connection || connection->broken()) connection = connect(deadline);
        const Result result =
            connection->run("SELECT hundredths FROM scores WHERE nut = 1 AND lvl = 1 AND uid = '0'", deadline);
        connection->require(result, "checking the database");
        return {};
    } catch (const StoreError& failure) {
        return failure.what();
    }
}

} // namespace server
