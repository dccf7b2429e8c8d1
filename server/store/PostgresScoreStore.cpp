#include "server/store/PostgresScoreStore.h"

#include "server/store/PostgresConnection.h"
#include "server/store/ScoreFeed.h"
#include "server/core/ServerLog.h"

#include <libpq-fe.h>

#include <array>
#include <algorithm>
#include <functional>
#include <charconv>
#include <cstring>
#include <set>
#include <thread>
#include <tuple>

#include <pthread.h>

namespace server {
namespace {

using Result = PostgresResult;

// A serialization failure or a deadlock: the transaction was rolled back and may simply run again.
bool mayRetry(const Result& result) {
    const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    return state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0);
}

std::string upsertStatementName(int rows) { return "submit_" + std::to_string(rows); }

// rows distinct keys in one statement; their order is the order the rows are locked in. The
// replay goes in binary (a NULL for none) and is replaced together with the value. The rows that
// became better come back, and every instance's score feed hears of each in this transaction:
// at its commit, never before, and never for a rolled-back one.
std::string upsertStatementSql(int rows) {
    std::string sql = "INSERT INTO scores AS t (nut, lvl, uid, hundredths, replay, replay_for) VALUES ";
    for (int row = 0; row < rows; ++row) {
        const int first = row * 5 + 1;
        if (row) sql += ", ";
        sql += "($" + std::to_string(first) + "::SMALLINT, $" + std::to_string(first + 1) + "::SMALLINT, $" +
               std::to_string(first + 2) + "::VARCHAR, $" + std::to_string(first + 3) + "::BIGINT, $" +
               std::to_string(first + 4) + "::BYTEA, $" + std::to_string(first + 3) + "::BIGINT)";
    }
    return "WITH stored AS (" + sql +
           " ON CONFLICT (uid, nut, lvl) DO UPDATE SET hundredths = EXCLUDED.hundredths, replay = EXCLUDED.replay,"
           " replay_for = EXCLUDED.replay_for WHERE EXCLUDED.hundredths < t.hundredths"
           " RETURNING t.nut, t.lvl, t.uid, t.hundredths)"
           " SELECT nut, lvl, uid, hundredths, pg_notify('" + ScoreFeed::channelName +
           "', nut || ' ' || lvl || ' ' || uid || ' ' || hundredths) FROM stored";
}

// A stored score and its replay, answered in binary: the replay's bytes as they are.
constexpr const char* playSql = "SELECT hundredths, CASE WHEN replay_for = hundredths THEN replay END FROM scores"
                                " WHERE uid = $1 AND nut = $2 AND lvl = $3";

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

} // namespace

struct PostgresScoreStore::Connection : PostgresConnection {
    std::set<int> preparedUpserts;   // by number of rows
    bool preparedPlay = false;
    std::chrono::milliseconds answerWait{0};   // of run() without a deadline; 0: none
    std::atomic<std::uint64_t>* openCount = nullptr;   // the store's count of open connections, once connected

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (openCount) openCount->fetch_sub(1, std::memory_order_relaxed);
    }

    using PostgresConnection::run;
    // A statement within the usual bound on an answer.
    Result run(const char* sql) { return run(sql, within(answerWait)); }
    // A statement that may take far longer (an index built on the whole table), under a bound
    // of its own in the database and here; the usual bound again afterwards.
    Result runLong(const char* sql) {
        if (!answerWait.count()) return run(sql);
        const auto wait = std::max(indexBuildWait, answerWait);
        const std::string bound = "SET statement_timeout = " + std::to_string(wait.count());
        require(run(bound.c_str()), "bounding a long statement");
        Result result = run(sql, within(wait + std::chrono::seconds(1)));
        if (!broken()) require(run("RESET statement_timeout"), "ending a long statement's bound");
        return result;
    }

    void preparePlay(Clock::time_point deadline) {
        if (preparedPlay) return;
        prepare("play", playSql, deadline);
        preparedPlay = true;
    }

    void prepareUpsert(int rows, Clock::time_point deadline) {
        if (preparedUpserts.contains(rows)) return;
        prepare(upsertStatementName(rows), upsertStatementSql(rows), deadline);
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
        auto built = db.runLong("CREATE UNIQUE INDEX CONCURRENTLY IF NOT EXISTS scores_key_with_value"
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
    const char* what;   // in the log's words
    std::function<void(Connection&)> prepare;
    std::function<void(Connection&)> apply;
};

// The schema's versions in order; a released step is never changed, a change is a new step.
const std::vector<Migration>& migrations() {
    static const std::vector<Migration> steps = {
        // 1: the best scores. The key carries the value where the engine allows it, so that a
        // query reads the index alone; engines whose primary key holds the whole row anyway may
        // refuse the INCLUDE.
        {"creating the scores table", {}, [](Connection& db) {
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
        {"adding the replay columns", {}, [](Connection& db) {
             db.require(db.run("ALTER TABLE scores ADD COLUMN IF NOT EXISTS replay BYTEA,"
                               " ADD COLUMN IF NOT EXISTS replay_for BIGINT"),
                        "adding the replay columns");
         }},
        // 3: a table made before its key carried the value gets such a key: built beside the old
        // one while writers go on, then swapped in, which locks the table for a moment only (and
        // gives up after 5 s of waiting for the lock rather than stop every writer behind it).
        {"giving the key the value (uid, nut, lvl INCLUDE hundredths)", [](Connection& db) {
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
                 PQescapeIdentifier(db.get(), name.c_str(), name.size()), &PQfreemem);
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

// Instances that start together take the schema forward one at a time, under an advisory lock of
// the migrating session (it goes with the connection, closed once the schema is current): the
// others then find the steps done. Without it two instances could each judge the other's index
// build cut short, and one of them drop the key the other was about to swap in. Asked for again
// and again rather than waited for: a waiting statement holds a snapshot, which an index the
// holder builds concurrently would wait for in turn. An engine without advisory locks goes on
// without; every step still tolerates another instance doing it at once.
void takeMigrationLock(Connection& db) {
    for (;;) {
        // The key is "quillaby" in ASCII, read as a 64-bit number.
        auto taken = db.run("SELECT pg_try_advisory_lock(8175556612956709497)");
        if (!succeeded(taken)) {
            if (db.broken()) db.require(taken, "taking the schema's lock");
            return;
        }
        if (std::strcmp(PQgetvalue(taken.get(), 0, 0), "t") == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace

int PostgresScoreStore::migrate(Connection& db) {
    const int newest = static_cast<int>(migrations().size());
    takeMigrationLock(db);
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
    std::int64_t found = 0;
    const char* text = PQgetvalue(version.get(), 0, 0);
    const auto read = std::from_chars(text, text + std::strlen(text), found);
    if (read.ec != std::errc() || *read.ptr != '\0')
        throw StoreError(std::string("postgresql: the database's schema version \"") + text + "\" is not a whole number");
    checkSchemaVersion("postgresql", found, newest);
    for (int next = static_cast<int>(found) + 1; next <= newest; ++next) {
        const Migration& step = migrations()[static_cast<std::size_t>(next - 1)];
        const std::string what = "taking the schema to version " + std::to_string(next);
        const auto started = std::chrono::steady_clock::now();
        bool ran = false;
        for (int attempt = 0;; ++attempt) {
            if (step.prepare) step.prepare(db);
            db.require(db.run("BEGIN"), what);
            try {
                // Another instance taking this step holds the row until it commits; then none is added.
                const std::string record = "INSERT INTO schema_version (version) VALUES (" + std::to_string(next) +
                                           ") ON CONFLICT DO NOTHING";
                auto recorded = db.run(record.c_str());
                db.require(recorded, what);
                ran = std::strcmp(PQcmdTuples(recorded.get()), "1") == 0;
                if (ran) step.apply(db);
                db.require(db.run("COMMIT"), what);
                break;
            } catch (const StoreError&) {
                db.run("ROLLBACK");
                // Waited too long for a lock, or lost a race in the catalogue: the step again.
                if (attempt >= 3 || db.broken()) throw;
            }
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        logAlways(Severity::Notice, "postgresql: schema version " + std::to_string(next - 1) + " to " +
                                        std::to_string(next) + " (" + step.what +
                                        (ran ? "" : ": taken by another instance meanwhile") + ") in " +
                                        std::to_string(took.count()) + " ms");
    }
    // A key built by an instance that lost the race to swap it in, or by a build cut short after
    // the swap: once the primary key carries the value, nothing needs it.
    if (primaryKey(db).first) {
        auto left = db.run("SELECT to_regclass('scores_key_with_value') IS NOT NULL");
        db.require(left, "looking for a key left over");
        if (std::strcmp(PQgetvalue(left.get(), 0, 0), "t") == 0)
            db.require(db.run("DROP INDEX CONCURRENTLY IF EXISTS scores_key_with_value"), "dropping a key left over");
    }
    return newest;
}

SchemaCheck PostgresScoreStore::check(const std::string& address) {
    const auto settings = PostgresSettings::fromAddress(address);
    Connection db;
    db.open(settings, PostgresConnection::within(settings.connectWait));
    db.answerWait = settings.answerWait;
    SchemaCheck found;
    found.newest = static_cast<int>(migrations().size());
    auto exists = db.run("SELECT to_regclass('schema_version') IS NOT NULL");
    db.require(exists, "looking for schema_version");
    if (std::strcmp(PQgetvalue(exists.get(), 0, 0), "t") == 0) {
        auto version = db.run("SELECT coalesce(max(version), 0) FROM schema_version");
        db.require(version, "reading the schema version");
        const char* text = PQgetvalue(version.get(), 0, 0);
        std::from_chars(text, text + std::strlen(text), found.version);
    }
    if (found.version > found.newest) {
        found.refusal = "the database has schema version " + std::to_string(found.version) + ", newer than this program's " +
                        std::to_string(found.newest);
        return found;
    }
    for (int next = found.version + 1; next <= found.newest; ++next)
        found.steps.push_back(std::to_string(next) + ": " + migrations()[static_cast<std::size_t>(next - 1)].what);
    return found;
}

PostgresScoreStore::PostgresScoreStore(std::string address, int readers, int writers)
    : settings(PostgresSettings::fromAddress(address)) {
    auto first = connect(PostgresConnection::within(settings.connectWait));
    schemaReached = migrate(*first);
    first.reset();
    feed = std::make_unique<ScoreFeed>(settings, &counted.reloads);
    for (int i = 0; i < std::max(1, writers); ++i) threads.emplace_back([this] { writeLoop(); });
    for (int i = 0; i < std::max(1, readers); ++i) threads.emplace_back([this] { readLoop(); });
    health = std::thread([this] { healthLoop(); });
}

PostgresScoreStore::~PostgresScoreStore() {
    queue.close();
    plays.close();
    {
        platform::MutexLock lock(healthMutex);
        closing = true;
    }
    healthAsked.notify_all();
    for (auto& thread : threads) thread.join();
    health.join();
}

std::unique_ptr<PostgresScoreStore::Connection> PostgresScoreStore::connect(Clock::time_point deadline) {
    auto connection = std::make_unique<Connection>();
    connection->open(settings, deadline);
    connection->answerWait = settings.answerWait;
    connection->openCount = &openConnections;
    openConnections.fetch_add(1, std::memory_order_relaxed);
    return connection;
}

void PostgresScoreStore::submit(const SubmittedScore& score) { submitAndWait(score); }

void PostgresScoreStore::submitThen(SubmittedScore score, std::function<void(Outcome)> done) {
    Pending pending{std::move(score), std::move(done), PostgresConnection::within(settings.requestWait())};
    if (!queue.push(pending)) pending.done(Outcome::failed("postgresql: the store is closing"));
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
    if (late != batch.end()) counted.writeErrors.add();
    for (auto waited = late; waited != batch.end(); ++waited)
        waited->done(Outcome::failed("postgresql: the database did not answer in time"));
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

    const auto started = Clock::now();
    std::uint64_t lowered = 0;
    std::optional<Busy> busy(busyThreads);   // while the statement runs, ended before the answers
    Outcome outcome = Outcome::failed("postgresql: the database did not answer in time");
    // Keeping the minimum is idempotent, so running the statement again is always safe: on a
    // fresh connection after the old one died (a restarted server, a dropped idle connection),
    // after the database rolled it back for a deadlock or a serialization conflict, and after a
    // wait past the bound left it unknown whether the commit happened.
    for (int attempt = 0; attempt < 4 && Clock::now() < deadline; ++attempt) {
        try {
            if (!connection || connection->broken()) connection = connect(deadline);
            const auto answerBy = PostgresConnection::within(settings.answerWait, deadline);
            connection->prepareUpsert(count, answerBy);
            Result result = connection->runPrepared(name, count * 5, params.data(), answerBy, lengths.data(), formats.data());
            if (succeeded(result)) {
                outcome = Outcome::ok();
                // In this instance's index before anyone is answered: a client reads its own write.
                const auto stored = storedScores(result.get());
                feed->keepLowest(stored);
                // The rows inserted or lowered; the rest of the batch was no better than the table.
                lowered = std::min<std::uint64_t>(stored.size(), batch.size());
                break;
            }
            outcome = Outcome::failed("postgresql: storing scores: " + connection->error());
            if (!mayRetry(result) && !connection->broken()) break;
        } catch (const StoreError& failure) {
            outcome = Outcome::failed(failure.what());
            if (connection && !connection->broken()) break;   // the statement itself was refused
        }
    }
    busy.reset();
    if (outcome) {
        counted.stored.add(lowered);
        counted.notBetter.add(batch.size() - lowered);
        counted.batchSizes.observe(static_cast<double>(batch.size()));
        counted.commitSeconds.observe(Clock::now() - started);
    } else {
        counted.writeErrors.add();
    }
    for (Pending& pending : batch) pending.done(outcome);
}

std::vector<BestScore> PostgresScoreStore::best(int nutType, int level, const std::vector<std::string>& uids) {
    std::vector<BestScore> found;
    found.reserve(uids.size());
    feed->findAll(nutType, level, uids, found);
    return found;
}

std::optional<ScorePlace> PostgresScoreStore::place(const std::string& uid, int nutType, int level) {
    return feed->placeOf(uid, nutType, level);
}

std::vector<PairBest> PostgresScoreStore::bests(const std::string& uid) { return feed->bestsOf(uid); }

void PostgresScoreStore::bestThen(int nutType, int level, std::vector<std::string> uids,
                                  std::function<void(std::vector<BestScore>, Outcome)> done) {
    done(best(nutType, level, uids), Outcome::ok());
}

std::size_t PostgresScoreStore::scoresHeld() const { return feed->size(); }

std::optional<ScoreStore::FeedLink> PostgresScoreStore::feedLink() const {
    const auto state = feed->state();
    return FeedLink{state.linked, state.sinceNotified};
}

std::optional<ConnectionCounts> PostgresScoreStore::connections() const {
    const std::uint64_t listening = feed->listenerPid() != 0;
    // Each thread, the health check's and the listener's included, holds at most one connection.
    return ConnectionCounts{openConnections.load(std::memory_order_relaxed) + listening,
                            busyThreads.load(std::memory_order_relaxed), threads.size() + 2};
}

void PostgresScoreStore::playThen(std::string uid, int nutType, int level,
                                  std::function<void(std::optional<StoredPlay>, Outcome)> done) {
    PlayLookup lookup{std::move(uid), nutType, level, std::move(done), PostgresConnection::within(settings.requestWait())};
    if (!plays.push(lookup)) lookup.done(std::nullopt, Outcome::failed("postgresql: the store is closing"));
}

void PostgresScoreStore::readLoop() {
    pthread_setname_np(pthread_self(), "pg-reader");
    std::unique_ptr<Connection> connection;
    std::vector<PlayLookup> batch;
    // Until closed, and every lookup has been answered.
    while (plays.take(batch, 16)) {
        for (PlayLookup& lookup : batch) {
            std::optional<StoredPlay> found;
            Outcome outcome = Outcome::ok();
            try {
                const Busy busy(busyThreads);
                found = readPlay(connection, lookup);
            } catch (const std::exception& failure) {
                outcome = Outcome::failed(failure.what());
                counted.readErrors.add();
            }
            lookup.done(std::move(found), std::move(outcome));
        }
    }
}

std::optional<StoredPlay> PostgresScoreStore::readPlay(std::unique_ptr<Connection>& connection, const PlayLookup& lookup) {
    const std::string nut = std::to_string(lookup.nutType);
    const std::string lvl = std::to_string(lookup.level);
    const std::array<const char*, 3> params = {lookup.uid.c_str(), nut.c_str(), lvl.c_str()};
    for (int attempt = 0;; ++attempt) {
        // What waited past its bound behind a database that stopped answering is not sent.
        if (Clock::now() >= lookup.deadline) throw StoreError("postgresql: the database did not answer in time");
        if (!connection || connection->broken()) connection = connect(lookup.deadline);
        const auto answerBy = PostgresConnection::within(settings.answerWait, lookup.deadline);
        connection->preparePlay(answerBy);
        Result result = connection->runPrepared("play", 3, params.data(), answerBy, nullptr, nullptr, 1);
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

void PostgresScoreStore::readyThen(std::function<void(Outcome)> done) {
    {
        platform::MutexLock lock(healthMutex);
        if (!closing) {
            healthWaiting.push_back(std::move(done));
            healthAsked.notify_one();
            return;
        }
    }
    done(Outcome::failed("postgresql: the store is closing"));
}

void PostgresScoreStore::healthLoop() {
    pthread_setname_np(pthread_self(), "pg-health");
    std::unique_ptr<Connection> connection;
    for (;;) {
        bool closed = false;
        {
            platform::MutexLock lock(healthMutex);
            while (!closing && healthWaiting.empty()) healthAsked.wait(lock.unique());
            if (healthWaiting.empty()) return;
            closed = closing;
        }
        Outcome outcome = Outcome::failed("postgresql: the store is closing");
        if (!closed) {
            const Busy busy(busyThreads);
            outcome = check(connection);
        }
        // Those who asked while the check ran get its outcome: none waits for a second check.
        std::vector<std::function<void(Outcome outcome)>> asked;
        {
            platform::MutexLock lock(healthMutex);
            asked = std::move(healthWaiting);
            healthWaiting.clear();
        }
        for (auto& done : asked) done(outcome);
    }
}

Outcome PostgresScoreStore::check(std::unique_ptr<Connection>& connection) {
    const auto deadline = Clock::now() + healthWait;
    try {
        if (!connection || connection->broken()) connection = connect(deadline);
        const Result result =
            connection->run("SELECT hundredths FROM scores WHERE nut = 1 AND lvl = 1 AND uid = '0'", deadline);
        connection->require(result, "checking the database");
        return Outcome::ok();
    } catch (const StoreError& failure) {
        return Outcome::failed(failure.what());
    }
}

} // namespace server
