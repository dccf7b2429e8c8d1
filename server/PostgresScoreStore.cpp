#include "server/PostgresScoreStore.h"

#include "server/PostgresConnection.h"
#include "server/ScoreFeed.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>
#include <tuple>

#include <pthread.h>

namespace server {
namespace {

constexpr int schemaVersion = 1;

using Result = PostgresResult;

// A serialization failure or a deadlock: the transaction was rolled back and may simply run again.
bool mayRetry(const Result& result) {
    const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    return state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0);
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
    // The rows that became better come back, and every instance's score feed hears of each in
    // this transaction: at its commit, never before, and never for a rolled-back one.
    return "WITH stored AS (" + sql +
           " ON CONFLICT (uid, nut, lvl) DO UPDATE SET hundredths = LEAST(t.hundredths, EXCLUDED.hundredths)"
           " WHERE EXCLUDED.hundredths < t.hundredths RETURNING t.nut, t.lvl, t.uid, t.hundredths)"
           " SELECT nut, lvl, uid, hundredths, pg_notify('" + ScoreFeed::channelName +
           "', nut || ' ' || lvl || ' ' || uid || ' ' || hundredths) FROM stored";
}

// The rows an upsert returned, as scores for the feed.
std::vector<SubmittedScore> storedScores(const PGresult* result) {
    std::vector<SubmittedScore> stored;
    const int rows = PQntuples(result);
    stored.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        SubmittedScore score;
        const auto number = [&](int column, auto& value) {
            const char* text = PQgetvalue(result, row, column);
            std::from_chars(text, text + std::strlen(text), value);
        };
        number(0, score.nutType);
        number(1, score.level);
        score.uid = PQgetvalue(result, row, 2);
        number(3, score.hundredths);
        stored.push_back(std::move(score));
    }
    return stored;
}

} // namespace

struct PostgresScoreStore::Connection : PostgresConnection {
    std::set<int> preparedUpserts;   // by number of rows

    void prepareUpsert(int rows, Clock::time_point deadline) {
        if (preparedUpserts.contains(rows)) return;
        prepare(upsertStatementName(rows), upsertStatementSql(rows), deadline);
        preparedUpserts.insert(rows);
    }
};

PostgresScoreStore::PostgresScoreStore(std::string address, int writers)
    : settings(PostgresSettings::fromAddress(address)) {
    auto first = connect(PostgresConnection::within(settings.connectWait));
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
            result = first->run(form, PostgresConnection::within(settings.answerWait));
            if (!first->broken() && !succeeded(result))   // lost a race with another instance
                result = first->run(form, PostgresConnection::within(settings.answerWait));
            if (first->broken() || succeeded(result)) break;
        }
        first->require(result, "creating the schema");
    }
    auto version = first->run("SELECT max(version) FROM schema_version", PostgresConnection::within(settings.answerWait));
    first->require(version, "reading the schema version");
    int found = 0;
    const char* text = PQgetvalue(version.get(), 0, 0);
    std::from_chars(text, text + std::strlen(text), found);
    if (found > schemaVersion)
        throw StoreError("postgresql: the database has schema version " + std::to_string(found) +
                         ", newer than this program's " + std::to_string(schemaVersion));
    first.reset();
    feed = std::make_unique<ScoreFeed>(settings);
    for (int i = 0; i < std::max(1, writers); ++i) threads.emplace_back([this] { writeLoop(); });
    health = std::thread([this] { healthLoop(); });
}

PostgresScoreStore::~PostgresScoreStore() {
    queue.close();
    {
        std::lock_guard lock(healthMutex);
        closing = true;
    }
    healthAsked.notify_all();
    for (auto& thread : threads) thread.join();
    health.join();
}

std::unique_ptr<PostgresScoreStore::Connection> PostgresScoreStore::connect(Clock::time_point deadline) {
    auto connection = std::make_unique<Connection>();
    connection->open(settings, deadline);
    return connection;
}

void PostgresScoreStore::submit(const SubmittedScore& score) { submitAndWait(score); }

void PostgresScoreStore::submitThen(SubmittedScore score, std::function<void(std::string)> done) {
    Pending pending{std::move(score), std::move(done), PostgresConnection::within(settings.requestWait())};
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
            const auto answerBy = PostgresConnection::within(settings.answerWait, deadline);
            connection->prepareUpsert(count, answerBy);
            Result result = connection->runPrepared(name, count * 4, params.data(), answerBy);
            if (succeeded(result)) {
                error.clear();
                // In this instance's index before anyone is answered: a client reads its own write.
                feed->keepLowest(storedScores(result.get()));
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
    std::vector<BestScore> found;
    found.reserve(uids.size());
    feed->findAll(nutType, level, uids, found);
    return found;
}

void PostgresScoreStore::bestThen(int nutType, int level, std::vector<std::string> uids,
                                  std::function<void(std::vector<BestScore>, std::string)> done) {
    done(best(nutType, level, uids), {});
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
