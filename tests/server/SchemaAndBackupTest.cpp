// The stores' schema taken forward from what earlier services left, the replay kept with each
// best score, and copies of a SQLite database made while the service runs.
#include "support/ChildProcess.h"
#include "support/ServiceProcess.h"

#include "server/store/ScoreStore.h"
#include "server/store/SqliteScoreStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

namespace {

using servertest::ServiceProcess;
using servertest::TempDir;

// Runs sql on the database at address (sqlite:PATH or PostgreSQL); the first row's first
// column of the last statement's answer, when it gave one.
std::string runSql(const std::string& address, const std::string& sql) {
    std::string first;
    if (address.starts_with("sqlite:")) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(address.substr(7).c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        sqlite3_exec(db, sql.c_str(), [](void* out, int, char** values, char**) {
            auto& text = *static_cast<std::string*>(out);
            if (text.empty() && values[0]) text = values[0];
            return 0;
        }, &first, &error);
        EXPECT_EQ(error, nullptr) << error << " in " << sql;
        sqlite3_free(error);
        sqlite3_close(db);
        return first;
    }
    const auto rows = servertest::PostgresAdmin(address).rows(sql);
    if (!rows.empty() && !rows.front().empty()) first = rows.front().front();
    return first;
}

std::optional<server::StoredPlay> playOf(server::ScoreStore& store, const std::string& uid, int nutType, int level) {
    std::promise<std::optional<server::StoredPlay>> answer;
    store.playThen(uid, nutType, level, [&answer](std::optional<server::StoredPlay> found, server::Outcome read) {
        EXPECT_TRUE(read) << read.reason();
        answer.set_value(std::move(found));
    });
    return answer.get_future().get();
}

class StoreSchema : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        address = servertest::freshStore(GetParam(), dir);
        ASSERT_FALSE(address.empty());
    }
    bool sqlite() const { return GetParam() == "sqlite"; }

    // The schema and rows of a database as the service of schema version 1 left it, the
    // PostgreSQL one with the plain key of the first releases: 3,000 scores over every nut type
    // and level. The value of row i is i * 7 + 1. key: the key's columns; the very first release
    // made them "nut, lvl, uid" on both stores.
    void makeVersionOne(const std::string& key = "uid, nut, lvl") {
        if (sqlite()) {
            runSql(address, "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                            "CREATE TABLE scores (nut INTEGER NOT NULL, lvl INTEGER NOT NULL, uid TEXT NOT NULL,"
                            " hundredths INTEGER NOT NULL, PRIMARY KEY (" + key + ")) WITHOUT ROWID;"
                            "INSERT INTO schema_version VALUES (1);"
                            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999)"
                            " INSERT INTO scores SELECT 1 + i % 3, 1 + i / 3 % 3, '9' || i, i * 7 + 1 FROM n;");
        } else {
            runSql(address, "CREATE TABLE schema_version (version INTEGER NOT NULL PRIMARY KEY);"
                            "CREATE TABLE scores (nut SMALLINT NOT NULL, lvl SMALLINT NOT NULL,"
                            " uid VARCHAR(32) NOT NULL, hundredths BIGINT NOT NULL, PRIMARY KEY (" + key + "));"
                            "INSERT INTO schema_version VALUES (1);"
                            "INSERT INTO scores SELECT 1 + i % 3, 1 + i / 3 % 3, '9' || i, i * 7 + 1"
                            " FROM generate_series(0, 2999) AS i;");
        }
    }

    // The table's columns, its key and the schema version, as the catalogue of the database at
    // at names them: two databases alike give the same text.
    std::string schemaOf(const std::string& at) {
        if (sqlite())
            return runSql(at, "SELECT group_concat(name || ' ' || type || ' ' || pk, ', ') FROM"
                              " (SELECT * FROM pragma_table_info('scores') ORDER BY cid)") +
                   "; version " + runSql(at, "SELECT max(version) FROM schema_version");
        return runSql(at, "SELECT string_agg(column_name || ' ' || data_type, ', ' ORDER BY ordinal_position)"
                          " FROM information_schema.columns WHERE table_name = 'scores'") +
               "; " + runSql(at, "SELECT pg_get_constraintdef(oid) FROM pg_constraint"
                                 " WHERE conrelid = 'scores'::regclass AND contype = 'p'") +
               "; version " + runSql(at, "SELECT max(version) FROM schema_version");
    }

    // Every row of makeVersionOne, read through the store.
    void expectVersionOneRows(server::ScoreStore& store) {
        std::size_t found = 0;
        for (int nutType = 1; nutType <= 3; ++nutType)
            for (int level = 1; level <= 3; ++level) {
                std::vector<std::string> uids;
                std::vector<std::int64_t> values;
                for (int i = 0; i < 3000; ++i)
                    if (1 + i % 3 == nutType && 1 + i / 3 % 3 == level) {
                        uids.push_back("9" + std::to_string(i));
                        values.push_back(i * 7 + 1);
                    }
                for (std::size_t from = 0; from < uids.size(); from += 900) {
                    const std::vector<std::string> part(uids.begin() + static_cast<long>(from),
                                                        uids.begin() + static_cast<long>(std::min(uids.size(), from + 900)));
                    const auto answer = store.best(nutType, level, part);
                    ASSERT_EQ(answer.size(), part.size());
                    for (std::size_t i = 0; i < answer.size(); ++i) EXPECT_EQ(answer[i].hundredths, values[from + i]);
                    found += answer.size();
                }
            }
        EXPECT_EQ(found, 3000u);
    }

    TempDir dir;
    std::string address;
};

// A database of schema version 1 with rows, opened by this service (on PostgreSQL by two
// instances at once): every row is kept and reads as before, replays are kept from then on,
// and on PostgreSQL the plain key has become the one that carries the value, under its old name.
TEST_P(StoreSchema, TakesAVersionOneDatabaseForwardKeepingEveryRow) {
    makeVersionOne();
    {
        std::unique_ptr<server::ScoreStore> store, other;
        if (sqlite()) {
            store = server::openScoreStore(address);
        } else {
            auto second = std::async(std::launch::async, [&] { return server::openScoreStore(address); });
            store = server::openScoreStore(address);
            other = second.get();
        }
        expectVersionOneRows(*store);
        if (other) expectVersionOneRows(*other);
        const auto old = playOf(*store, "90", 1, 1);
        ASSERT_TRUE(old);
        EXPECT_EQ(old->hundredths, 1);
        EXPECT_EQ(old->replay, "");   // scores of before keep none
        store->submit({"90", 1, 1, 0, std::string("packed\0play", 11)});
        EXPECT_EQ(playOf(*store, "90", 1, 1)->replay, std::string("packed\0play", 11));
    }
    const std::string versions = runSql(address, "SELECT count(*) FROM schema_version");
    if (!sqlite()) {
        EXPECT_EQ(runSql(address, "SELECT i.indnatts - i.indnkeyatts FROM pg_index i JOIN pg_constraint c"
                                  " ON c.conindid = i.indexrelid WHERE c.conname = 'scores_pkey' AND c.contype = 'p'"),
                  "1");
        EXPECT_EQ(runSql(address, "SELECT count(*) FROM pg_indexes WHERE tablename = 'scores'"), "1");
    }
    // Opened again, nothing more is done, and the rows are still all there.
    EXPECT_EQ(server::openScoreStore(address)->best(1, 1, {"90"}).at(0).hundredths, 0);
    EXPECT_EQ(runSql(address, "SELECT count(*) FROM schema_version"), versions);
    EXPECT_EQ(runSql(address, "SELECT count(*) FROM scores"), "3000");
}

// The first release keyed its table (nut, lvl, uid) under version 1, which later releases key
// (uid, nut, lvl) under the same number: a step of its own takes the first release's databases to
// the schema a new database gets, every row kept.
TEST_P(StoreSchema, TakesTheFirstReleasesDatabaseToTheSchemaOfANewOne) {
    makeVersionOne("nut, lvl, uid");
    const std::string fresh = sqlite() ? "sqlite:" + dir.file("fresh.sqlite") : servertest::freshPostgresDatabase();
    ASSERT_FALSE(fresh.empty());
    {
        auto store = server::openScoreStore(address);
        expectVersionOneRows(*store);
        store->submit({"90", 1, 1, 0, std::string("packed\0play", 11)});
        EXPECT_EQ(playOf(*store, "90", 1, 1)->replay, std::string("packed\0play", 11));
        EXPECT_EQ(store->schemaVersion(), 3);
        server::openScoreStore(fresh);
    }
    EXPECT_EQ(schemaOf(address), schemaOf(fresh));
    EXPECT_NE(schemaOf(address).find(sqlite() ? "uid TEXT 1" : "PRIMARY KEY (uid, nut, lvl)"), std::string::npos)
        << schemaOf(address);
    EXPECT_EQ(runSql(address, "SELECT count(*) FROM scores"), "3000");
}

// Instances starting together take the schema forward one at a time: while another session holds
// the schema's lock, opening waits (and changes nothing), and goes on once the lock is let go.
TEST_P(StoreSchema, OpensOneInstanceAtATimeWhileTheSchemaMoves) {
    if (sqlite()) GTEST_SKIP() << "SQLite's own write lock orders its instances";
    makeVersionOne();
    const char* lock = "SELECT pg_advisory_lock(8175556612956709497)";
    const char* unlock = "SELECT pg_advisory_unlock(8175556612956709497)";
    servertest::PostgresAdmin holder(address);
    ASSERT_TRUE(holder.connected());
    holder.run(lock);
    auto opening = std::async(std::launch::async, [&] { return server::openScoreStore(address); });
    EXPECT_EQ(opening.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    EXPECT_EQ(runSql(address, "SELECT max(version) FROM schema_version"), "1");
    holder.run(unlock);
    const auto store = opening.get();
    expectVersionOneRows(*store);
    EXPECT_EQ(runSql(address, "SELECT count(*) FROM pg_indexes WHERE tablename = 'scores'"), "1");
}

// A database that a newer service has taken further is refused, and left as it is.
TEST_P(StoreSchema, RefusesAVersionOutsideItsSteps) {
    { server::openScoreStore(address); }
    struct Case {
        const char* version;
        const char* reason;
        bool fitsPostgres;   // PostgreSQL keeps the version in a 32-bit column
    };
    const Case cases[] = {
        {"99", "schema version 99, newer than this program's", true},
        {"-5", "schema version -5, which no version of this program writes", true},
        {"-1", "schema version -1, which no version of this program writes", true},
        {"2147483648", "schema version 2147483648, newer than this program's", false},
        {"4294967295", "schema version 4294967295, newer than this program's", false},
        {"4294967298", "schema version 4294967298, newer than this program's", false},   // 2 once cut to 32 bits
        {"'two'", "schema version is not a whole number", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        if (!sqlite() && !c.fitsPostgres) continue;
        runSql(address, "DELETE FROM schema_version");
        runSql(address, std::string("INSERT INTO schema_version VALUES (") + c.version + ")");
        try {
            server::openScoreStore(address);
            ADD_FAILURE() << "opened a database of schema version " << c.version;
        } catch (const server::StoreError& refused) {
            const std::string reason = refused.what();
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        }
        EXPECT_EQ(runSql(address, "SELECT count(*) FROM schema_version"), "1");   // left as it was
    }
}

// The replay goes with the value it earned: a better score brings its own (or none), a worse one
// changes neither, and among submissions racing on one key the lowest value's replay is kept.
TEST_P(StoreSchema, KeepsEachScoresReplayWithIt) {
    auto store = server::openScoreStore(address);
    EXPECT_FALSE(playOf(*store, "5", 2, 3));
    store->submit({"5", 2, 3, 500, "five hundred"});
    store->submit({"5", 2, 3, 600, "six hundred"});
    EXPECT_EQ(playOf(*store, "5", 2, 3)->replay, "five hundred");
    store->submit({"5", 2, 3, 400});
    const auto unearned = playOf(*store, "5", 2, 3);
    EXPECT_EQ(unearned->hundredths, 400);
    EXPECT_EQ(unearned->replay, "");
    EXPECT_FALSE(playOf(*store, "5", 2, 2));
    if (!sqlite()) {
        // An instance of before, still running during an upgrade, lowers the value alone: the
        // replay left beside it is not the better score's, and is not served as if it were.
        store->submit({"8", 2, 3, 500, "five hundred"});
        runSql(address, "UPDATE scores SET hundredths = 300 WHERE uid = '8'");
        const auto older = playOf(*store, "8", 2, 3);
        EXPECT_EQ(older->hundredths, 300);
        EXPECT_EQ(older->replay, "");
    }

    std::vector<std::int64_t> values(320);
    std::mt19937 random(3);
    for (auto& value : values) value = 1000 + static_cast<std::int64_t>(random() % 100'000);
    std::atomic<int> pending = static_cast<int>(values.size());
    for (const auto value : values)
        store->submitThen({"6", 1, 1, value, "play of " + std::to_string(value)}, [&](server::Outcome stored) {
            EXPECT_TRUE(stored) << stored.reason();
            --pending;
        });
    while (pending > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto lowest = *std::min_element(values.begin(), values.end());
    const auto kept = playOf(*store, "6", 1, 1);
    EXPECT_EQ(kept->hundredths, lowest);
    EXPECT_EQ(kept->replay, "play of " + std::to_string(lowest));
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreSchema, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& param) { return param.param; });

// The copy is made in steps between the writer's commits: submissions go on being stored while
// it grows, and it holds every one acknowledged before its last step: all those of the copy's
// time and none with a gap (its sync, after that step, is made beside the writer).
TEST(SqliteBackup, CopyHoldsEveryCommitAcknowledgedBeforeItIsWhole) {
    TempDir dir;
    server::SqliteScoreStore store(dir.file("scores.sqlite"));
    constexpr int seeded = 40'000;   // several megabytes: many steps of the copy
    std::atomic<int> pending = seeded;
    for (int i = 0; i < seeded; ++i)
        store.submitThen({std::to_string(1'000'000 + i), 1, 1, i, std::string(100, 'r')}, [&](server::Outcome) { --pending; });
    while (pending > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::atomic<int> acknowledged{0};
    std::atomic<bool> whole{false};
    int acknowledgedWhenWhole = -1;
    std::string error = "unanswered";
    store.backupThen(dir.file("copy.sqlite"), [&](server::Outcome copied) {
        error = copied.reason();
        acknowledgedWhenWhole = acknowledged;
        whole = true;
    });
    for (int i = 0; !whole; ++i) {
        store.submit({std::to_string(7'000'000 + i), 2, 2, i});
        acknowledged = i + 1;
    }
    EXPECT_EQ(error, "");
    auto copy = server::openScoreStore("sqlite:" + dir.file("copy.sqlite"));
    std::vector<std::string> during;
    for (int i = 0; i < acknowledgedWhenWhole; ++i) during.push_back(std::to_string(7'000'000 + i));
    std::vector<std::string> found;
    for (std::size_t from = 0; from < during.size(); from += 1000) {
        const std::vector<std::string> part(during.begin() + static_cast<std::ptrdiff_t>(from),
                                            during.begin() + static_cast<std::ptrdiff_t>(std::min(during.size(), from + 1000)));
        for (const auto& score : copy->best(2, 2, part)) found.push_back(score.uid);
    }
    EXPECT_GT(found.size(), 0u) << "nothing stored while the copy was made is in it";
    EXPECT_EQ(found, std::vector<std::string>(during.begin(), during.begin() + static_cast<std::ptrdiff_t>(found.size())))
        << "the copy misses a commit made before a later one it holds";
    EXPECT_EQ(copy->best(1, 1, {"1000000", "1039999"}).size(), 2u);
    EXPECT_EQ(playOf(*copy, "1039999", 1, 1)->replay, std::string(100, 'r'));
}

// The copy's sync, the slow part of a large copy's end, is made beside the writer: submissions
// are stored while it runs (held here until one is), and the copy is answered after it.
TEST(SqliteBackup, SyncsTheCopyWhileSubmissionsAreStored) {
    TempDir dir;
    server::SqliteScoreStore store(dir.file("scores.sqlite"));
    store.submit({"1", 1, 1, 100});
    std::atomic<bool> storedMeanwhile{false};
    store.setSyncingHook([&] {
        auto stored = std::make_shared<std::promise<server::Outcome>>();
        auto answer = stored->get_future();
        store.submitThen({"2", 1, 1, 200}, [stored](server::Outcome outcome) { stored->set_value(std::move(outcome)); });
        storedMeanwhile = answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready && answer.get().succeeded();
    });
    std::promise<server::Outcome> copied;
    store.backupThen(dir.file("copy.sqlite"), [&copied](server::Outcome outcome) { copied.set_value(std::move(outcome)); });
    EXPECT_EQ(copied.get_future().get().reason(), "");
    EXPECT_TRUE(storedMeanwhile);
    EXPECT_EQ(server::openScoreStore("sqlite:" + dir.file("copy.sqlite"))->best(1, 1, {"1"}).size(), 1u);
}

int backUp(const std::vector<std::string>& args, std::string& output, const TempDir& dir) {
    std::vector<std::string> argv = {QUILLABY_BINARY_DIR "/quillaby-scores", "backup"};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ChildProcess command(argv, dir.file("backup.log"));
    const auto status = command.wait(60);
    output = command.output();
    return status.value_or(-1);
}

// A copy taken while submissions keep coming: the command returns once it is whole, the service
// is not held up for long meanwhile, and a service started on the copy answers every score
// acknowledged before the copy was asked for.
TEST(SqliteBackup, CopiesTheDatabaseWhileTheServiceTakesSubmissions) {
    TempDir dir;
    const std::string db = "sqlite:" + dir.file("scores.sqlite");
    const std::string copy = dir.file("copy.sqlite");
    ServiceProcess service({"--db", db, "--trust-uids", "--threads", "1"});
    EXPECT_EQ(service.errors().find("hread pool"), std::string::npos) << service.errors();
    {
        // Enough rows that the copy takes many steps.
        auto client = service.client();
        for (int batch = 0; batch < 40; ++batch) {
            std::vector<std::future<int>> answers;
            for (int i = 0; i < 50; ++i)
                answers.push_back(std::async(std::launch::async, [&service, uid = batch * 50 + i] {
                    const servertest::SubmissionForm form{std::to_string(100000 + uid), std::to_string(uid)};
                    return servertest::statusOf(service.client().Post(servertest::subPath, form.body(), servertest::formType));
                }));
            for (auto& answer : answers) ASSERT_EQ(answer.get(), 200);
        }
    }
    std::atomic<bool> stop{false};
    std::atomic<int> acknowledged{0};
    std::thread writer([&] {
        auto client = service.client();
        for (int i = 0; !stop; ++i)
            if (servertest::statusOf(client.Post(servertest::subPath,
                                                 servertest::SubmissionForm{std::to_string(500000 + i), "1", 2, 2}.body(),
                                                 servertest::formType)) == 200)
                acknowledged = i + 1;
    });
    while (acknowledged < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int before = acknowledged;
    std::string output;
    EXPECT_EQ(backUp({"--db", db, "--to", copy}, output, dir), 0) << output;
    const int during = acknowledged - before;
    stop = true;
    writer.join();
    EXPECT_GT(during, 0) << "no submission was answered while the copy was made";
    EXPECT_FALSE(std::filesystem::exists(copy + ".part"));
    service.terminate();

    ServiceProcess restored({"--db", "sqlite:" + copy, "--trust-uids"});
    auto client = restored.client();
    std::vector<std::string> early, late;
    for (int uid = 0; uid < 2000; ++uid) early.push_back(std::to_string(100000 + uid));
    for (int i = 0; i < before; ++i) late.push_back(std::to_string(500000 + i));
    const auto first = client.Post(servertest::getPath, servertest::queryBody(1, 1, std::vector(early.begin(), early.begin() + 1000)),
                                   servertest::formType);
    const auto second = client.Post(servertest::getPath, servertest::queryBody(1, 1, std::vector(early.begin() + 1000, early.end())),
                                    servertest::formType);
    const auto third = client.Post(servertest::getPath, servertest::queryBody(2, 2, late), servertest::formType);
    ASSERT_TRUE(first && second && third);
    const auto count = [](const std::string& body) {
        std::size_t n = 0;
        for (auto at = body.find("<user "); at != std::string::npos; at = body.find("<user ", at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(first->body) + count(second->body), 2000u);
    EXPECT_EQ(count(third->body), late.size());
    EXPECT_NE(first->body.find("<user uid=\"100999\"><uid>100999</uid><value>999</value></user>"), std::string::npos);
}

// Without a service the command copies the file itself; what it cannot do it says, with a
// status, and leaves nothing half-written behind.
TEST(SqliteBackup, CopiesAClosedDatabaseAndRefusesWhatItCannotDo) {
    TempDir dir;
    const std::string db = "sqlite:" + dir.file("scores.sqlite");
    { server::openScoreStore(db)->submit({"42", 3, 3, 4200}); }
    std::string output;
    ASSERT_EQ(backUp({"--db", db, "--to", dir.file("copy.sqlite")}, output, dir), 0) << output;
    EXPECT_EQ(server::openScoreStore("sqlite:" + dir.file("copy.sqlite"))->best(3, 3, {"42"}).at(0).hundredths, 4200);

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--db", db, "--to", dir.file("no-such-folder/copy.sqlite")}, 1, "cannot write"},
        {{"--db", "sqlite:" + dir.file("none.sqlite"), "--to", dir.file("x.sqlite")}, 1, "no database at"},
        {{"--db", "postgresql://test@127.0.0.1/x", "--to", dir.file("x.sqlite")}, 2, "PostgreSQL is backed up"},
        {{"--db", db}, 2, "--to"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(backUp(row.args, output, dir), row.status) << output;
        EXPECT_NE(output.find(row.says), std::string::npos) << output;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.sqlite")));
}

// A backup is never written over the database or what lies beside it, into anything but a file, or
// to a path with control characters (a line end would cut the request to the service short):
// through the running service and without one, each refused with status 1 and the database
// untouched. A copy that runs out of room leaves nothing, and a copy of a file that is no
// database leaves no lock beside it.
TEST(SqliteBackup, RefusesTargetsThatAreNotAPlaceForACopy) {
    TempDir dir;
    const std::string file = dir.file("scores.sqlite");
    const std::string db = "sqlite:" + file;
    std::filesystem::create_directory(dir.file("folder"));
    std::filesystem::create_directory_symlink(dir.path(), dir.file("again"));
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    struct Case {
        const char* why;
        std::string to;
        std::string says;
    };
    const Case cases[] = {
        {"the database", file, "may not be written over the database"},
        {"its WAL", file + "-wal", "may not be written over the database"},
        {"its lock", file + ".lock", "may not be written over the database"},
        {"its control socket", file + ".control", "may not be written over the database"},
        {"the database through a linked folder", dir.file("again/scores.sqlite"), "may not be written over the database"},
        {"a hard link to the database", dir.file("hard.sqlite"), "may not be written over the database"},
        {"a pipe", dir.file("pipe"), "is not a regular file"},   // stands for a device, which a failure would replace
        {"a folder", dir.file("folder"), "is not a regular file"},
        {"a line end", dir.file("copy.sqlite\nx"), "control character"},
        {"an escape", dir.file("copy\x1b[2J.sqlite"), "control character"},
    };
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "through the service" : "directly");
        std::optional<ServiceProcess> service;
        if (running) service.emplace(std::vector<std::string>{"--db", db, "--trust-uids"});
        else { server::openScoreStore(db)->submit({"42", 3, 3, 4200}); }
        std::filesystem::remove(dir.file("hard.sqlite"));
        std::filesystem::create_hard_link(file, dir.file("hard.sqlite"));
        if (running) {
            ASSERT_EQ(servertest::statusOf(service->client().Post(servertest::subPath, "uid=42&nut=3&lvl=3&val=42", servertest::formType)), 200);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.why);
            if (!running && c.to == file + ".control") continue;   // only a running service has one
            std::string output;
            EXPECT_EQ(backUp({"--db", db, "--to", c.to}, output, dir), 1) << output;
            EXPECT_NE(output.find(c.says), std::string::npos) << output;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("copy.sqlite")));
        EXPECT_TRUE(std::filesystem::is_fifo(dir.file("pipe")));
        if (running) {
            EXPECT_EQ(servertest::statusOf(service->client().Post(servertest::subPath, "uid=43&nut=3&lvl=3&val=43", servertest::formType)), 200);
            EXPECT_EQ(service->terminate(), 0);
        }
        EXPECT_EQ(server::openScoreStore(db)->best(3, 3, {"42"}).size(), 1u);
    }

    // Not a database: refused, and no lock made for it stays.
    const std::string text = dir.file("notes.txt");
    { std::ofstream(text) << "not a database\n"; }
    std::string output;
    EXPECT_EQ(backUp({"--db", "sqlite:" + text, "--to", dir.file("copy.sqlite")}, output, dir), 1) << output;
    EXPECT_FALSE(std::filesystem::exists(text + ".lock"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.sqlite.part")));

    // A disk too small for the copy (a tmpfs, only where the tests may mount one).
    const auto disk = std::filesystem::path(dir.path()) / "disk";
    std::filesystem::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small disk here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk.string()};
    {
        auto store = server::openScoreStore(db);
        for (int i = 0; i < 400; ++i) store->submit({std::to_string(900000 + i), 1, 1, i, std::string(1000, 'r')});
    }
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "full, through the service" : "full, directly");
        std::optional<ServiceProcess> service;
        if (running) service.emplace(std::vector<std::string>{"--db", db, "--trust-uids"});
        EXPECT_EQ(backUp({"--db", db, "--to", (disk / "copy.sqlite").string()}, output, dir), 1) << output;
        EXPECT_TRUE(std::filesystem::is_empty(disk)) << "left on the full disk";
    }
}

} // namespace
