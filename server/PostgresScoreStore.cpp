#include "server/PostgresScoreStore.h"

#include <libpq-fe.h>

#include <array>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>
#include <string_view>
#include <unordered_map>

namespace server {
namespace {

constexpr int schemaVersion = 1;
// Queries are padded to one of these list sizes, so a handful of prepared statements serves
// every list from 1 to 1000 uids.
constexpr std::array<int, 8> bestSizes = {8, 16, 32, 64, 128, 256, 512, 1024};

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

std::string bestStatementName(int size) { return "best_" + std::to_string(size); }

std::string bestStatementSql(int size) {
    std::string sql = "SELECT uid, hundredths FROM scores WHERE nut = $1 AND lvl = $2 AND uid IN (";
    for (int i = 0; i < size; ++i) {
        if (i) sql += ", ";
        sql += "$" + std::to_string(i + 3);
    }
    return sql + ")";
}

constexpr const char* submitSql =
    "INSERT INTO scores (nut, lvl, uid, hundredths) VALUES ($1, $2, $3, $4)"
    " ON CONFLICT (uid, nut, lvl) DO UPDATE SET hundredths = LEAST(scores.hundredths, EXCLUDED.hundredths)"
    " WHERE EXCLUDED.hundredths < scores.hundredths";

} // namespace

struct PostgresScoreStore::Connection {
    struct Finish {
        void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
    };
    std::unique_ptr<PGconn, Finish> pg;
    std::set<int> preparedBest;

    bool broken() const { return PQstatus(pg.get()) != CONNECTION_OK; }

    Result run(const char* sql) { return Result(PQexec(pg.get(), sql)); }

    void require(const Result& result, const std::string& what) {
        if (!succeeded(result))
            throw StoreError("postgresql: " + what + ": " + lastLine(PQerrorMessage(pg.get())));
    }

    void prepare(const std::string& name, const std::string& sql) {
        require(Result(PQprepare(pg.get(), name.c_str(), sql.c_str(), 0, nullptr)), "preparing " + name);
    }
};

// A connection borrowed from the pool for one operation; a broken one is not given back.
class PostgresScoreStore::Lease {
public:
    explicit Lease(PostgresScoreStore& owner) : store(owner), connection(owner.acquire()) {}
    ~Lease() {
        if (connection && !connection->broken()) store.release(std::move(connection));
        else store.release(nullptr);
    }
    Connection& operator*() { return *connection; }
    Connection* operator->() { return connection.get(); }

private:
    PostgresScoreStore& store;
    std::unique_ptr<Connection> connection;
};

PostgresScoreStore::PostgresScoreStore(std::string info, int connections)
    : conninfo(std::move(info)), maxConnections(std::max(1, connections)) {
    auto first = connect();
    // Instances may start together: every step tolerates another instance doing it at once.
    const char* steps[] = {
        "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL PRIMARY KEY)",
        "CREATE TABLE IF NOT EXISTS scores (nut SMALLINT NOT NULL, lvl SMALLINT NOT NULL,"
        " uid VARCHAR(32) NOT NULL, hundredths BIGINT NOT NULL, PRIMARY KEY (uid, nut, lvl))",
        "INSERT INTO schema_version (version) VALUES (1) ON CONFLICT DO NOTHING",
    };
    for (const char* step : steps) {
        auto result = first->run(step);
        if (!succeeded(result)) result = first->run(step);   // lost a race with another instance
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
    first->prepare("submit", submitSql);
    std::lock_guard lock(mutex);
    ++open;
    idle.push_back(std::move(first));
}

PostgresScoreStore::~PostgresScoreStore() = default;

std::unique_ptr<PostgresScoreStore::Connection> PostgresScoreStore::connect() {
    auto connection = std::make_unique<Connection>();
    connection->pg.reset(PQconnectdb(conninfo.c_str()));
    if (!connection->pg) throw StoreError("postgresql: out of memory");
    if (connection->broken())
        throw StoreError("postgresql: cannot connect: " + lastLine(PQerrorMessage(connection->pg.get())));
    return connection;
}

std::unique_ptr<PostgresScoreStore::Connection> PostgresScoreStore::acquire() {
    {
        std::unique_lock lock(mutex);
        returned.wait(lock, [this] { return !idle.empty() || open < maxConnections; });
        if (!idle.empty()) {
            auto connection = std::move(idle.back());
            idle.pop_back();
            return connection;
        }
        ++open;   // reserved before connecting, so the pool never opens more than its maximum
    }
    try {
        auto connection = connect();
        connection->prepare("submit", submitSql);
        return connection;
    } catch (...) {
        release(nullptr);
        throw;
    }
}

void PostgresScoreStore::release(std::unique_ptr<Connection> connection) {
    {
        std::lock_guard lock(mutex);
        if (connection) idle.push_back(std::move(connection));
        else --open;
    }
    returned.notify_one();
}

void PostgresScoreStore::submit(const std::string& uid, int nutType, int level, std::int64_t hundredths) {
    const std::string nut = std::to_string(nutType);
    const std::string lvl = std::to_string(level);
    const std::string value = std::to_string(hundredths);
    const std::array<const char*, 4> params = {nut.c_str(), lvl.c_str(), uid.c_str(), value.c_str()};
    // Keeping the minimum is idempotent, so one retry on a fresh connection is safe after the
    // pooled one turned out to be dead (a restarted server, a dropped idle connection).
    for (int attempt = 0;; ++attempt) {
        Lease connection(*this);
        Result result(PQexecPrepared(connection->pg.get(), "submit", 4, params.data(), nullptr, nullptr, 0));
        if (succeeded(result)) return;
        if (attempt == 0 && connection->broken()) continue;
        connection->require(result, "storing a score");
    }
}

std::vector<BestScore> PostgresScoreStore::best(int nutType, int level, const std::vector<std::string>& uids) {
    std::vector<BestScore> found;
    if (uids.empty()) return found;
    const std::string nut = std::to_string(nutType);
    const std::string lvl = std::to_string(level);
    for (std::size_t start = 0; start < uids.size(); start += bestSizes.back()) {
        const std::size_t count = std::min<std::size_t>(uids.size() - start, bestSizes.back());
        const int size = *std::find_if(bestSizes.begin(), bestSizes.end(),
                                       [&](int candidate) { return static_cast<std::size_t>(candidate) >= count; });
        std::vector<const char*> params;
        params.reserve(static_cast<std::size_t>(size) + 2);
        params.push_back(nut.c_str());
        params.push_back(lvl.c_str());
        for (int i = 0; i < size; ++i)   // padding repeats the first uid, which matches at most once
            params.push_back(uids[start + (static_cast<std::size_t>(i) < count ? static_cast<std::size_t>(i) : 0)].c_str());

        for (int attempt = 0;; ++attempt) {
            Lease connection(*this);
            if (!connection->preparedBest.contains(size)) {
                connection->prepare(bestStatementName(size), bestStatementSql(size));
                connection->preparedBest.insert(size);
            }
            Result result(PQexecPrepared(connection->pg.get(), bestStatementName(size).c_str(), size + 2,
                                         params.data(), nullptr, nullptr, 0));
            if (!succeeded(result)) {
                if (attempt == 0 && connection->broken()) continue;
                connection->require(result, "reading scores");
            }
            const int rows = PQntuples(result.get());
            for (int row = 0; row < rows; ++row) {
                const char* text = PQgetvalue(result.get(), row, 1);
                std::int64_t hundredths = 0;
                std::from_chars(text, text + std::strlen(text), hundredths);
                found.push_back({PQgetvalue(result.get(), row, 0), hundredths});
            }
            break;
        }
    }
    // The database answers in its own order; the caller wants the list's.
    std::unordered_map<std::string_view, std::int64_t> byUid;
    for (const auto& score : found) byUid.emplace(score.uid, score.hundredths);
    std::vector<BestScore> ordered;
    ordered.reserve(found.size());
    for (const auto& uid : uids)
        if (const auto score = byUid.find(uid); score != byUid.end()) ordered.push_back({uid, score->second});
    return ordered;
}

} // namespace server
