#include "server/PostgresScoreStore.h"

#include <libpq-fe.h>

#include <array>
#include <chrono>
#include <functional>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>
#include <future>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include <pthread.h>

namespace server {
namespace {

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

// rows distinct keys in one statement; their order is the order the rows are locked in. The
// replay goes in binary (a NULL for none) and is replaced together with the value.
std::string upsertStatementSql(int rows) {
    std::string sql = "INSERT INTO scores AS t (nut, lvl, uid, hundredths, replay, replay_for) VALUES ";
    for (int row = 0; row < rows; ++row) {
        const int first = row * 5 + 1;
        if (row) sql += ", ";
        sql += "($" + std::to_string(first) + "::SMALLINT, $" + std::to_string(first + 1) + "::SMALLINT, $" +
               std::to_string(first + 2) + "::VARCHAR, $" + std::to_string(first + 3) + "::BIGINT, $" +
               std::to_string(first + 4) + "::BYTEA, $" + std::to_string(first + 3) + "::BIGINT)";
    }
    return sql + " ON CONFLICT (uid, nut, lvl) DO UPDATE SET hundredths = EXCLUDED.hundredths, replay = EXCLUDED.replay,"
                 " replay_for = EXCLUDED.replay_for WHERE EXCLUDED.hundredths < t.hundredths";
}

// A stored score and its replay, answered in binary: the replay's bytes as they are.
constexpr const char* playSql = "SELECT hundredths, CASE WHEN replay_for = hundredths THEN replay END FROM scores"
                                " WHERE uid = $1 AND nut = $2 AND lvl = $3";

} // namespace

struct PostgresScoreStore::Connection {
    struct Finish {
        void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
    };
    std::unique_ptr<PGconn, Finish> pg;
    std::set<int> preparedUpserts;   // by number of rows
    bool preparedBest = false;
    bool preparedPlay = false;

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

    void preparePlay() {
        if (preparedPlay) return;
        prepare("play", playSql);
        preparedPlay = true;
    }

    void prepareUpsert(int rows) {
        if (preparedUpserts.contains(rows)) return;
        prepare(upsertStatementName(rows), upsertStatementSql(rows));
        preparedUpserts.insert(rows);
    }
};

namespace {

using Connection = PostgresScoreStore::Connection;

const char* sqlState(const Result& result) {
    const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

// The first of forms the database takes, within the transaction under way: engines that speak
// PostgreSQL's protocol may refuse a clause that the next form goes without.
void runFirstTaken(Connection& db, const std::vector<const char*>& forms, const std::string& what) {
    Result result;
    for (const char* form : forms) {
        db.require(db.run("SAVEPOINT form"), what);
        result = db.run(form);
        if (succeeded(result)) break;
        db.require(db.run("ROLLBACK TO SAVEPOINT form"), what);
    }
    db.require(result, what);
}

constexpr const char* keyWithValue = "scores_key_with_value";

// Whether the primary key of scores carries the value (INCLUDE), and the key's name. An engine
// whose catalogue cannot say (it speaks the protocol without PostgreSQL's pg_index) keeps its
// key as it is; inside a transaction the question is asked under a savepoint for that case.
std::pair<bool, std::string> primaryKey(Connection& db, bool inTransaction = false) {
    if (inTransaction) db.require(db.run("SAVEPOINT key_question"), "asking about the key");
    auto key = db.run("SELECT i.indnatts > i.indnkeyatts, c.conname FROM pg_index i JOIN pg_constraint c"
                      " ON c.conindid = i.indexrelid WHERE c.conrelid = 'scores'::regclass AND c.contype = 'p'");
    if (!succeeded(key)) {
        if (inTransaction) db.require(db.run("ROLLBACK TO SAVEPOINT key_question"), "asking about the key");
        return {true, {}};
    }
    if (PQntuples(key.get()) != 1) return {true, {}};   // no key of the usual kind: left as it is
    return {std::strcmp(PQgetvalue(key.get(), 0, 0), "t") == 0, PQgetvalue(key.get(), 0, 1)};
}

// Builds the key that carries the value beside the table's plain one without locking out
// writers (CREATE INDEX CONCURRENTLY, which cannot run inside a transaction). False when the
// engine refuses such an index. Waits for another instance building it; rebuilds one that a
// build cut short left invalid.
bool buildKeyWithValue(Connection& db) {
    for (;;) {
        if (primaryKey(db).first) return true;   // another instance has swapped it in meanwhile
        auto state = db.run("SELECT indisvalid FROM pg_index WHERE indexrelid = to_regclass('scores_key_with_value')");
        db.require(state, "looking for the new key");
        if (PQntuples(state.get()) == 1) {
            if (std::strcmp(PQgetvalue(state.get(), 0, 0), "t") == 0) return true;
            auto building = db.run("SELECT count(*) FROM pg_stat_progress_create_index"
                                   " WHERE index_relid = to_regclass('scores_key_with_value')");
            db.require(building, "looking for a build of the new key");
            if (std::strcmp(PQgetvalue(building.get(), 0, 0), "0") != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));   // another instance builds it
                continue;
            }
            db.require(db.run("DROP INDEX CONCURRENTLY IF EXISTS scores_key_with_value"), "dropping a cut-short key");
            continue;
        }
        auto built = db.run("CREATE UNIQUE INDEX CONCURRENTLY IF NOT EXISTS scores_key_with_value"
                            " ON scores (uid, nut, lvl) INCLUDE (hundredths)");
        if (succeeded(built)) continue;   // checked on the next turn: another build may have met it
        const std::string code = sqlState(built);
        if (code == "42601" || code == "0A000") return false;   // syntax or feature the engine lacks
        if (code != "40P01") db.require(built, "building the new key");   // a deadlock with another build: again
    }
}

// A step of the schema. prepare runs first, outside any transaction, and must be safe to repeat
// or to run beside another instance doing the same; apply runs in the transaction that records
// the version, which another instance taking the same step waits for and then skips.
struct Migration {
    std::function<void(Connection&)> prepare;
    std::function<void(Connection&)> apply;
};

// The schema's versions in order; a released step is never changed, a change is a new step.
const std::vector<Migration>& migrations() {
    static const std::vector<Migration> steps = {
        // 1: the best scores. The key carries the value where the engine allows it, so that a
        // query reads the index alone; engines whose primary key holds the whole row anyway may
        // refuse the INCLUDE.
        {{}, [](Connection& db) {
             runFirstTaken(db, {"CREATE TABLE scores (nut SMALLINT NOT NULL, lvl SMALLINT NOT NULL,"
                                " uid VARCHAR(32) NOT NULL, hundredths BIGINT NOT NULL,"
                                " PRIMARY KEY (uid, nut, lvl) INCLUDE (hundredths))",
                                "CREATE TABLE scores (nut SMALLINT NOT NULL, lvl SMALLINT NOT NULL,"
                                " uid VARCHAR(32) NOT NULL, hundredths BIGINT NOT NULL, PRIMARY KEY (uid, nut, lvl))"},
                           "creating scores");
         }},
        // 2: the verified play behind each best score, packed (NULL for one kept without), and
        // the value it was stored with: an instance of before, still running while the others
        // are upgraded, lowers the value and leaves the replay, which then no longer counts.
        // Columns without a default change the catalogue alone: no row is rewritten.
        {{}, [](Connection& db) {
             db.require(db.run("ALTER TABLE scores ADD COLUMN IF NOT EXISTS replay BYTEA,"
                               " ADD COLUMN IF NOT EXISTS replay_for BIGINT"),
                        "adding the replay columns");
         }},
        // 3: a table made before its key carried the value gets such a key: built beside the old
        // one while writers go on, then swapped in, which locks the table for a moment only (and
        // gives up after 5 s of waiting for the lock rather than stop every writer behind it).
        {[](Connection& db) {
             if (!primaryKey(db).first) buildKeyWithValue(db);
         },
         [](Connection& db) {
             const auto [carries, name] = primaryKey(db, true);
             if (carries) return;
             auto valid = db.run("SELECT 1 FROM pg_index WHERE indexrelid = to_regclass('scores_key_with_value')"
                                 " AND indisvalid");
             db.require(valid, "looking for the new key");
             if (PQntuples(valid.get()) == 0) return;   // the engine refused the key: the plain one stays
             std::unique_ptr<char, decltype(&PQfreemem)> quoted(
                 PQescapeIdentifier(db.pg.get(), name.c_str(), name.size()), &PQfreemem);
             if (!quoted) throw StoreError("postgresql: out of memory");
             db.require(db.run("SET LOCAL lock_timeout = '5s'"), "setting the lock time-out");
             db.require(db.run("SET LOCAL client_min_messages = warning"), "quieting the key swap");
             const std::string swap = std::string("ALTER TABLE scores DROP CONSTRAINT ") + quoted.get() +
                                      ", ADD CONSTRAINT " + quoted.get() + " PRIMARY KEY USING INDEX scores_key_with_value";
             db.require(db.run(swap.c_str()), "swapping in the key that carries the value");
         }},
    };
    return steps;
}

} // namespace

void PostgresScoreStore::migrate(Connection& db) {
    const int newest = static_cast<int>(migrations().size());
    // Instances may start together: every step tolerates another instance doing it at once.
    // Looked for first: a CREATE ... IF NOT EXISTS of a table that is there logs a notice.
    auto exists = db.run("SELECT to_regclass('schema_version') IS NOT NULL");
    db.require(exists, "looking for schema_version");
    if (std::strcmp(PQgetvalue(exists.get(), 0, 0), "t") != 0) {
        auto made = db.run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL PRIMARY KEY)");
        if (!succeeded(made)) made = db.run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL PRIMARY KEY)");
        db.require(made, "creating schema_version");
    }
    auto version = db.run("SELECT coalesce(max(version), 0) FROM schema_version");
    db.require(version, "reading the schema version");
    int found = 0;
    const char* text = PQgetvalue(version.get(), 0, 0);
    std::from_chars(text, text + std::strlen(text), found);
    if (found > newest)
        throw StoreError("postgresql: the database has schema version " + std::to_string(found) +
                         ", newer than this program's " + std::to_string(newest));
    for (int next = found + 1; next <= newest; ++next) {
        const Migration& step = migrations()[static_cast<std::size_t>(next - 1)];
        const std::string what = "taking the schema to version " + std::to_string(next);
        for (int attempt = 0;; ++attempt) {
            if (step.prepare) step.prepare(db);
            db.require(db.run("BEGIN"), what);
            try {
                // Another instance taking this step holds the row until it commits; then none is added.
                const std::string record = "INSERT INTO schema_version (version) VALUES (" + std::to_string(next) +
                                           ") ON CONFLICT DO NOTHING";
                auto recorded = db.run(record.c_str());
                db.require(recorded, what);
                if (std::strcmp(PQcmdTuples(recorded.get()), "1") == 0) step.apply(db);
                db.require(db.run("COMMIT"), what);
                break;
            } catch (const StoreError&) {
                db.run("ROLLBACK");
                // Waited too long for a lock, or lost a race in the catalogue: the step again.
                if (attempt >= 3 || db.broken()) throw;
            }
        }
    }
    // A key built by an instance that lost the race to swap it in, or by a build cut short after
    // the swap: once the primary key carries the value, nothing needs it.
    if (primaryKey(db).first) {
        auto left = db.run("SELECT to_regclass('scores_key_with_value') IS NOT NULL");
        db.require(left, "looking for a key left over");
        if (std::strcmp(PQgetvalue(left.get(), 0, 0), "t") == 0)
            db.require(db.run("DROP INDEX CONCURRENTLY IF EXISTS scores_key_with_value"), "dropping a key left over");
    }
}

PostgresScoreStore::PostgresScoreStore(std::string info, int readers, int writers) : conninfo(std::move(info)) {
    auto first = connect();
    migrate(*first);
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
    std::vector<int> lengths, formats;
    params.reserve(rows.size() * 5);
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
        params.push_back(rows[i]->replay.empty() ? nullptr : rows[i]->replay.data());
        for (int text = 0; text < 4; ++text) {
            lengths.push_back(0);
            formats.push_back(0);
        }
        lengths.push_back(static_cast<int>(rows[i]->replay.size()));
        formats.push_back(1);
    }
    const int count = static_cast<int>(rows.size());
    const std::string name = upsertStatementName(count);

    std::string error;
    // Keeping the minimum is idempotent, so running the statement again is always safe: on a
    // fresh connection after the old one died (a restarted server, a dropped idle connection),
    // and after the database rolled it back for a deadlock or a serialization conflict.
    for (int attempt = 0; attempt < 4; ++attempt) {
        try {
            if (!connection || connection->broken()) connection = connect();
            connection->prepareUpsert(count);
            Result result(PQexecPrepared(connection->pg.get(), name.c_str(), count * 5, params.data(), lengths.data(),
                                         formats.data(), 0));
            if (succeeded(result)) {
                error.clear();
                break;
            }
            error = "postgresql: storing scores: " + lastLine(PQerrorMessage(connection->pg.get()));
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
    Lookup lookup{nutType, level, std::move(uids), std::move(done)};
    if (!lookups.push(lookup)) lookup.done({}, "postgresql: the store is closing");
}

void PostgresScoreStore::readLoop() {
    pthread_setname_np(pthread_self(), "pg-reader");
    std::unique_ptr<Connection> connection;
    std::vector<Lookup> taken, batch;
    // Until closed, and every lookup has been answered.
    while (lookups.take(taken, maxPipeline)) {
        batch.clear();
        for (Lookup& lookup : taken) {
            if (!lookup.play) {
                batch.push_back(std::move(lookup));
                continue;
            }
            std::optional<StoredPlay> found;
            std::string error;
            try {
                found = readPlay(connection, lookup);
            } catch (const std::exception& failure) {
                error = failure.what();
            }
            lookup.play(std::move(found), std::move(error));
        }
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

void PostgresScoreStore::playThen(std::string uid, int nutType, int level,
                                  std::function<void(std::optional<StoredPlay>, std::string)> done) {
    Lookup lookup{nutType, level, {std::move(uid)}, {}, std::move(done)};
    if (!lookups.push(lookup)) lookup.play(std::nullopt, "postgresql: the store is closing");
}

std::optional<StoredPlay> PostgresScoreStore::readPlay(std::unique_ptr<Connection>& connection, const Lookup& lookup) {
    const std::string nut = std::to_string(lookup.nutType);
    const std::string lvl = std::to_string(lookup.level);
    const std::array<const char*, 3> params = {lookup.uids.front().c_str(), nut.c_str(), lvl.c_str()};
    for (int attempt = 0;; ++attempt) {
        if (!connection || connection->broken()) connection = connect();
        connection->preparePlay();
        Result result(PQexecPrepared(connection->pg.get(), "play", 3, params.data(), nullptr, nullptr, 1));
        if (!succeeded(result)) {
            if (attempt == 0 && connection->broken()) continue;   // reading is safe to repeat
            connection->require(result, "reading a replay");
        }
        if (PQntuples(result.get()) == 0) return std::nullopt;
        if (PQgetlength(result.get(), 0, 0) != 8) throw StoreError("postgresql: reading a replay: an unexpected value");
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value = value << 8 | static_cast<unsigned char>(PQgetvalue(result.get(), 0, 0)[i]);
        StoredPlay play{static_cast<std::int64_t>(value), {}};
        if (!PQgetisnull(result.get(), 0, 1))
            play.replay.assign(PQgetvalue(result.get(), 0, 1), static_cast<std::size_t>(PQgetlength(result.get(), 0, 1)));
        return play;
    }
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
