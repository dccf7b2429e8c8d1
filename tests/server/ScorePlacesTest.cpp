// A player's place among all stored scores and a player's own records: the order-statistics
// structure against a sorted list, both stores against a count over their own table, the
// routes in-process, and two instances on one PostgreSQL.
#include "support/ServiceProcess.h"

#include "server/store/ScorePlaces.h"
#include "server/service/ScoreService.h"
#include "server/store/ScoreStore.h"
#include "server/store/SqliteScoreStore.h"
#include "server/verify/TokenCheck.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <tuple>

namespace {

using servertest::within;

using namespace std::chrono_literals;
using servertest::ServiceProcess;
using servertest::TempDir;

// (uid, nut, lvl) -> (place, of)
using Places = std::map<std::tuple<std::string, int, int>, std::pair<std::uint64_t, std::uint64_t>>;
struct Row {
    std::string uid;
    int nutType, level;
    std::int64_t hundredths;
};

// Every row's place counted by brute force: one more than the rows of its pair with a lower value.
Places countedPlaces(const std::vector<Row>& rows) {
    Places places;
    for (const auto& row : rows) {
        std::uint64_t lower = 0, of = 0;
        for (const auto& other : rows) {
            if (other.nutType != row.nutType || other.level != row.level) continue;
            ++of;
            if (other.hundredths < row.hundredths) ++lower;
        }
        places[{row.uid, row.nutType, row.level}] = {lower + 1, of};
    }
    return places;
}

std::vector<Row> sqliteRows(const std::string& path) {
    std::vector<Row> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* all = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT uid, nut, lvl, hundredths FROM scores", -1, &all, nullptr), SQLITE_OK);
    while (sqlite3_step(all) == SQLITE_ROW)
        rows.push_back({reinterpret_cast<const char*>(sqlite3_column_text(all, 0)), sqlite3_column_int(all, 1),
                        sqlite3_column_int(all, 2), sqlite3_column_int64(all, 3)});
    sqlite3_finalize(all);
    sqlite3_close(db);
    return rows;
}

std::vector<Row> postgresRows(const std::string& address) {
    std::vector<Row> rows;
    for (const auto& row : servertest::PostgresAdmin(address).rows("SELECT uid, nut, lvl, hundredths FROM scores"))
        rows.push_back({row.at(0), std::stoi(row.at(1)), std::stoi(row.at(2)), std::stoll(row.at(3))});
    return rows;
}

TEST(ScorePlaces, CountsLowerValuesThroughSplitsAndMerges) {
    // Few distinct values, so that ties run across blocks; enough of them to split many times,
    // then most taken out again (lowered, as better scores do) so that blocks empty and merge.
    server::ScorePlaces places;
    std::vector<std::uint32_t> held;
    std::mt19937 random(7);
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        std::sort(held.begin(), held.end());
        ASSERT_EQ(places.size(), held.size());
        for (std::uint32_t probe : {0u, 1u, 150u, 299u, 300u, 301u, 4'000'000'000u}) {
            const auto lower = std::lower_bound(held.begin(), held.end(), probe) - held.begin();
            EXPECT_EQ(places.countBelow(probe), static_cast<std::uint64_t>(lower)) << probe;
        }
        for (std::size_t i = 0; i < held.size(); i += 97) {
            const auto lower = std::lower_bound(held.begin(), held.end(), held[i]) - held.begin();
            EXPECT_EQ(places.countBelow(held[i]), static_cast<std::uint64_t>(lower));
        }
    };
    for (int i = 0; i < 20'000; ++i) {
        held.push_back(static_cast<std::uint32_t>(random() % 300));
        places.insert(held.back());
    }
    check("after inserts");
    EXPECT_LE(places.bytes(), held.size() * 16);
    for (int i = 0; i < 19'000; ++i) {
        std::swap(held[random() % held.size()], held.back());
        const std::uint32_t old = held.back();
        held.pop_back();
        places.erase(old);
        if (i % 4 == 0 && old > 0) {   // a better score: out above, in below
            held.push_back(old - 1 - static_cast<std::uint32_t>(random() % old));
            places.insert(held.back());
        }
    }
    check("after erases");
    EXPECT_LE(places.bytes(), held.size() * 16 + 64 * 1024);   // emptied blocks are given back
    EXPECT_THROW(places.erase(5'000), std::logic_error);
}

class StorePlacesTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        address = servertest::freshStore(GetParam(), dir);
        ASSERT_FALSE(address.empty());
    }
    std::vector<Row> rows() {
        return GetParam() == "sqlite" ? sqliteRows(dir.file("scores.sqlite")) : postgresRows(address);
    }
    // The place of every key the test may have stored (the SQLite file is the store's own while it runs).
    static Places placesIn(server::ScoreStore& store) {
        std::vector<Row> keys = {{"007", 3, 3, 0}, {"7", 3, 3, 0}};
        for (int uid = 0; uid < 900; ++uid)
            for (int nutType = 1; nutType <= 2; ++nutType) keys.push_back({std::to_string(uid), nutType, 2, 0});
        Places places;
        for (const auto& key : keys)
            if (const auto place = store.place(key.uid, key.nutType, key.level))
                places[{key.uid, key.nutType, key.level}] = {place->place, place->of};
        return places;
    }

    TempDir dir;
    std::string address;
};

// Random submissions from several threads (so that they are committed in batches), many of them
// better or worse scores of a uid already stored and many equal to others: every place the index
// answers is the count over the table, while it runs and after a restart loads it again.
TEST_P(StorePlacesTest, EveryPlaceIsTheCountOverTheStoredTable) {
    Places whileRunning;
    std::vector<Row> stored;
    {
        auto store = server::openScoreStore(address);
        std::vector<std::thread> writers;
        for (int w = 0; w < 4; ++w)
            writers.emplace_back([&store, w] {
                std::mt19937 random(static_cast<unsigned>(w + 1));
                for (int i = 0; i < 700; ++i) {
                    const int nutType = 1 + static_cast<int>(random() % 2), level = 2;
                    store->submit({std::to_string(random() % 900), nutType, level, static_cast<std::int64_t>(random() % 400)});
                }
            });
        for (auto& writer : writers) writer.join();
        store->submit({"007", 3, 3, 1});   // alone in its pair, beside "7" (another uid)
        whileRunning = placesIn(*store);
        EXPECT_FALSE(store->place("99999", 1, 2));   // no score, no place
        EXPECT_FALSE(store->place("007", 3, 2));
    }
    stored = rows();
    ASSERT_GT(stored.size(), 1000u);
    const Places counted = countedPlaces(stored);
    EXPECT_EQ(whileRunning, counted);
    EXPECT_EQ((counted.at({"007", 3, 3})), (std::pair<std::uint64_t, std::uint64_t>{1, 1}));
    auto reopened = server::openScoreStore(address);
    EXPECT_EQ(placesIn(*reopened), counted);

    // A uid's own records are its rows, pair by pair.
    const auto& anyone = stored.front().uid;
    std::map<std::pair<int, int>, std::int64_t> own;
    for (const auto& row : stored)
        if (row.uid == anyone) own[{row.nutType, row.level}] = row.hundredths;
    std::map<std::pair<int, int>, std::int64_t> answered;
    for (const auto& best : reopened->bests(anyone)) answered[{best.nutType, best.level}] = best.hundredths;
    EXPECT_EQ(answered, own);
}

INSTANTIATE_TEST_SUITE_P(Backends, StorePlacesTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& param) { return param.param; });

// Answers as a Graph would for the two tokens it knows.
class KnownTokens final : public server::TokenCheck {
public:
    server::TokenVerdict check(const std::string& token, const std::string& uid) override {
        if (token == "graph-down") return server::TokenVerdict::Unavailable;
        return (token == "tok7" && uid == "7") || (token == "tok8" && uid == "8") ? server::TokenVerdict::Confirmed
                                                                                 : server::TokenVerdict::Refused;
    }
};

TEST(PlaceAndRecordRoutes, AnswerOnlyTheAskersOwnFigures) {
    TempDir dir;
    server::SqliteScoreStore store(dir.file("scores.sqlite"));
    KnownTokens tokens;
    server::ScoreService service(store, &tokens, server::SiteFiles{});
    for (const auto& [uid, hundredths] : std::vector<std::pair<std::string, int>>{{"7", 3120}, {"8", 2900}, {"9", 3120}, {"10", 4000}})
        store.submit({uid, 1, 2, hundredths});
    store.submit({"7", 3, 1, 1800});
    const auto get = [&](const std::string& query) {
        return service.handle({"GET", "/lab/brackenfold/quillaby/place", "", "", "", query});
    };
    const auto records = [&](const std::string& body) {
        return service.handle({"POST", "/lab/brackenfold/quillaby/records", "application/x-www-form-urlencoded", body});
    };

    const auto seventh = get("uid=7&nut=1&lvl=2");
    EXPECT_EQ(seventh.status, 200);
    EXPECT_EQ(seventh.body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                            "<place uid=\"7\" nut=\"1\" lvl=\"2\" rank=\"2\" of=\"4\" value=\"31.2\"/>");
    EXPECT_NE(get("uid=9&nut=1&lvl=2").body.find("rank=\"2\" of=\"4\""), std::string::npos);   // a tie shares the place
    EXPECT_NE(get("uid=10&nut=1&lvl=2").body.find("rank=\"4\" of=\"4\""), std::string::npos);

    struct Case {
        const char* why;
        server::Response answer;
        int status;
    };
    const Case cases[] = {
        {"no score there", get("uid=7&nut=2&lvl=2"), 404},
        {"no uid", get("nut=1&lvl=2"), 400},
        {"uid not digits", get("uid=7%27%20OR%201&nut=1&lvl=2"), 400},
        {"level out of range", get("uid=7&nut=1&lvl=4"), 400},
        {"records without a token", records("uid=7"), 400},
        {"records with another's token", records("uid=7&token=tok8"), 403},
        {"records while the Graph is down", records("uid=7&token=graph-down"), 503},
        {"records uid given twice", records("uid=7&uid=8&token=tok7"), 400},
        {"records not a form", service.handle({"POST", "/lab/brackenfold/quillaby/records", "text/plain", "uid=7&token=tok7"}), 415},
        {"records by GET", service.handle({"GET", "/lab/brackenfold/quillaby/records", "", ""}), 405},
        {"place by POST", service.handle({"POST", "/lab/brackenfold/quillaby/place", "application/x-www-form-urlencoded", "uid=7&nut=1&lvl=2"}), 405},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.answer.status, c.status);
        EXPECT_EQ(c.answer.body.find("rank="), std::string::npos);
        EXPECT_EQ(c.answer.body.find("<record "), std::string::npos);
    }

    const auto own = records("uid=7&token=tok7");
    EXPECT_EQ(own.status, 200);
    EXPECT_EQ(own.body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><records uid=\"7\">"
                        "<record nut=\"1\" lvl=\"2\" value=\"31.2\"/><record nut=\"3\" lvl=\"1\" value=\"18\"/></records>");
    EXPECT_EQ(records("uid=8&token=tok8").body.find("value=\"31.2\""), std::string::npos);   // only 8's own
}

std::string placeOn(const ServiceProcess& service, const std::string& uid) {
    const auto answer = service.client().Get("/lab/brackenfold/quillaby/place?uid=" + uid + "&nut=1&lvl=1");
    return answer && answer->status == 200 ? answer->body.substr(answer->body.find(" rank=")) : std::string{};
}

// A better score moves the player's place up at once on the instance that stored it, and on the
// other as soon as the database's notification reaches it.
TEST(PostgresPlaces, ABetterScoreMovesUpAtOnceHereAndSoonOnTheOthers) {
    const std::string address = servertest::freshPostgresDatabase();
    ASSERT_FALSE(address.empty());
    ServiceProcess first({"--db", address, "--trust-uids"});
    ServiceProcess second({"--db", address, "--trust-uids"});
    const auto submit = [](const ServiceProcess& service, const std::string& uid, const std::string& value) {
        return servertest::statusOf(
            service.client().Post(servertest::subPath, servertest::SubmissionForm{uid, value}.body(), servertest::formType));
    };
    for (int i = 0; i < 5; ++i) ASSERT_EQ(submit(first, std::to_string(100 + i), std::to_string(10 + i)), 200);
    ASSERT_EQ(submit(first, "7", "40"), 200);
    EXPECT_EQ(placeOn(first, "7"), " rank=\"6\" of=\"6\" value=\"40\"/>");
    EXPECT_TRUE(within(2s, [&] { return placeOn(second, "7") == " rank=\"6\" of=\"6\" value=\"40\"/>"; }));

    ASSERT_EQ(submit(second, "7", "12"), 200);   // ties with 102, after 100 and 101
    EXPECT_EQ(placeOn(second, "7"), " rank=\"3\" of=\"6\" value=\"12\"/>");
    EXPECT_TRUE(within(2s, [&] { return placeOn(first, "7") == " rank=\"3\" of=\"6\" value=\"12\"/>"; }));
    EXPECT_EQ(placeOn(first, "102"), " rank=\"3\" of=\"6\" value=\"12\"/>");
}

} // namespace
