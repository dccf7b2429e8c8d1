#include "server/PostgresScoreStore.h"

#include <libpq-fe.h>

#include <array>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <set>
#include <future>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>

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

// Counts a store's thread as at work while it lives.
class Busy {
public:
    explicit Busy(std::atomic<std::uint64_t>& count) : count(count) { count.fetch_add(1, std::memory_order_relaxed); }
    ~Busy() { count.fetch_sub(1, std::memory_order_relaxed); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    std::atomic<std::uint64_t>& count;
};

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
    std::set<int> preparedUpserts;   // by number of rows
    bool preparedBest = false;
    std::atomic<std::uint64_t>* open = nullptr;   // the store's count of open connections, once connected

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (open) open->fetch_sub(1, std::memory_order_relaxed);
    }

    bool broken() const { return PQstatus(pg.get()) != CONNECTION_OK; }

    Result run(const char* sql) { return Result(PQexec(pg.get(), sql)); }

    void require(const Result& result, const std::string& what) {
        if (!succeeded(result))
            throw StoreError("postgresql: " + what + ": " + lastLine(PQerrorMessage(pg.get())));
    }

    void prepare(const std::string& name, const std::string& sql) {
        require(Result(PQprepare(pg.get(), name.c_str(), sql.c_str(), 0, nullptr)), "preparing " + name);
    }

    void prepareBest() {
        if (preparedBest) return;
        prepare("best", bestSql);
        preparedBest = true;
    }

    void prepareUpsert(int rows) {
        if (preparedUpserts.contains(rows)) return;
        prepare(upsertStatementName(rows), upsertStatementSql(rows));
        preparedUpserts.insert(rows);
    }
};

PostgresScoreStore::PostgresScoreStore(std::string info, int readers, int writers) : conninfo(std::move(info)) {
    auto first = connect();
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
            result = first->run(form);
            if (!succeeded(result)) result = first->run(form);   // lost a race with another instance
            if (succeeded(result)) break;
        }
        first->require(result, "creating the schema");
    }
    auto version = first->run("SELECT max(version) FROM schema_version");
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
}

PostgresScoreStore::~PostgresScoreStore() {
    queue.close();
    lookups.close();
    for (auto& thread : threads) thread.join();
}

std::unique_ptr<PostgresScoreStore::Connection> PostgresScoreStore::connect() {
    auto connection = std::make_unique<Connection>();
    connection->pg.reset(PQconnectdb(conninfo.c_str()));
    if (!connection->pg) throw StoreError("postgresql: out of memory");
    if (connection->broken())
        throw StoreError("postgresql: cannot connect: " + lastLine(PQerrorMessage(connection->pg.get())));
    connection->open = &openConnections;
    openConnections.fetch_add(1, std::memory_order_relaxed);
    return connection;
}

void PostgresScoreStore::submit(const SubmittedScore& score) { submitAndWait(score); }

void PostgresScoreStore::submitThen(SubmittedScore score, std::function<void(std::string)> done) {
    Pending pending{std::move(score), std::move(done)};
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

    const auto started = std::chrono::steady_clock::now();
    std::uint64_t lowered = 0;
    std::string error;
    std::optional<Busy> busy(busyThreads);   // while the statement runs, ended before the answers
    // Keeping the minimum is idempotent, so running the statement again is always safe: on a
    // fresh connection after the old one died (a restarted server, a dropped idle connection),
    // and after the database rolled it back for a deadlock or a serialization conflict.
    for (int attempt = 0; attempt < 4; ++attempt) {
        try {
            if (!connection || connection->broken()) connection = connect();
            connection->prepareUpsert(count);
            Result result(PQexecPrepared(connection->pg.get(), name.c_str(), count * 4, params.data(), nullptr,
                                         nullptr, 0));
            if (succeeded(result)) {
                error.clear();
                // The rows inserted or lowered; the rest of the batch was no better than the table.
                const char* changed = PQcmdTuples(result.get());
                lowered = 0;
                std::from_chars(changed, changed + std::strlen(changed), lowered);
                break;
            }
            error = "postgresql: storing scores: " + lastLine(PQerrorMessage(connection->pg.get()));
            if (!mayRetry(result) && !connection->broken()) break;
        } catch (const StoreError& failure) {
            error = failure.what();
            if (connection && !connection->broken()) break;   // the statement itself was refused
        }
    }
    busy.reset();
    if (error.empty()) {
        lowered = std::min<std::uint64_t>(lowered, batch.size());
        counted.stored.add(lowered);
        counted.notBetter.add(batch.size() - lowered);
        counted.batchSizes.observe(static_cast<double>(batch.size()));
        counted.commitSeconds.observe(std::chrono::steady_clock::now() - started);
    } else {
        counted.writeErrors.add();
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
    Lookup lookup{nutType, level, std::move(uids), std::move(done)};
    if (!lookups.push(lookup)) lookup.done({}, "postgresql: the store is closing");
}

std::optional<ConnectionCounts> PostgresScoreStore::connections() const {
    return ConnectionCounts{openConnections.load(std::memory_order_relaxed), busyThreads.load(std::memory_order_relaxed),
                            threads.size()};
}

void PostgresScoreStore::readLoop() {
    pthread_setname_np(pthread_self(), "pg-reader");
    std::unique_ptr<Connection> connection;
    std::vector<Lookup> batch;
    // Until closed, and every lookup has been answered.
    while (lookups.take(batch, maxPipeline)) {
        // Busy while the statements run, no longer: a client holding an answer finds the connection idle.
        std::vector<std::vector<BestScore>> found(batch.size());
        bool together = false;
        if (batch.size() > 1) {
            const Busy busy(busyThreads);
            together = lookUpTogether(connection, batch, found);
        }
        if (!together) {
            for (std::size_t i = 0; i < batch.size(); ++i) {
                std::string error;
                {
                    const Busy busy(busyThreads);
                    try {
                        found[i] = lookUp(connection, batch[i]);
                    } catch (const std::exception& failure) {
                        error = failure.what();
                        counted.readErrors.add();
                    }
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
    try {
        if (!connection || connection->broken()) connection = connect();
        connection->prepareBest();
    } catch (const StoreError&) {
        return false;   // the lookups one by one report why
    }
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
        Result result(PQgetResult(pg));
        if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK) sound = false;
        else found[i] = orderedScores(result.get(), batch[i].uids);
        while (sound && Result(PQgetResult(pg))) {}   // the end of this statement's results
    }
    if (sound) {
        Result sync(PQgetResult(pg));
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
        if (!connection || connection->broken()) connection = connect();
        connection->prepareBest();
        Result result(PQexecPrepared(connection->pg.get(), "best", 3, params.data(), nullptr, nullptr, 0));
        if (!succeeded(result)) {
            if (attempt == 0 && connection->broken()) continue;   // reading is safe to repeat
            connection->require(result, "reading scores");
        }
        return orderedScores(result.get(), lookup.uids);
    }
}

} // namespace server
