// Both stores behind the same tests: SQLite in a temporary folder and PostgreSQL on the tests'
// own cluster.
#include "TestSupport.h"

#include "server/ScoreStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

namespace {

class ScoreStoreTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        address = GetParam() == "sqlite" ? "sqlite:" + dir.file("scores.sqlite") : servertest::freshPostgresDatabase();
        ASSERT_FALSE(address.empty());
    }
    std::unique_ptr<server::ScoreStore> open() { return server::openScoreStore(address); }

    servertest::TempDir dir;
    std::string address;
};

std::int64_t valueOf(const std::vector<server::BestScore>& found, const std::string& uid) {
    const auto score = std::find_if(found.begin(), found.end(), [&](const auto& s) { return s.uid == uid; });
    return score == found.end() ? -1 : score->hundredths;
}

TEST_P(ScoreStoreTest, ConcurrentSubmissionsKeepTheMinimum) {
    auto store = open();
    constexpr int writers = 8;
    constexpr int perWriter = 60;
    std::vector<std::int64_t> lowest(writers, INT64_MAX);
    std::vector<std::thread> threads;
    std::int64_t overall = INT64_MAX;
    std::vector<std::vector<std::int64_t>> values(writers);
    std::mt19937 random(42);
    for (auto& list : values)
        for (int i = 0; i < perWriter; ++i) {
            list.push_back(static_cast<std::int64_t>(random() % 100'000'000));
            overall = std::min(overall, list.back());
        }
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            for (const auto value : values[static_cast<std::size_t>(w)]) {
                store->submit("42", 2, 3, value);                      // all on one row
                store->submit(std::to_string(1000 + w), 2, 3, value);  // and each on its own
            }
        });
    for (auto& thread : threads) thread.join();

    std::vector<std::string> uids = {"42"};
    for (int w = 0; w < writers; ++w) uids.push_back(std::to_string(1000 + w));
    const auto found = store->best(2, 3, uids);
    EXPECT_EQ(found.size(), uids.size());
    EXPECT_EQ(valueOf(found, "42"), overall);
    for (int w = 0; w < writers; ++w) {
        const auto& list = values[static_cast<std::size_t>(w)];
        EXPECT_EQ(valueOf(found, std::to_string(1000 + w)), *std::min_element(list.begin(), list.end()));
    }
}

TEST_P(ScoreStoreTest, AnswersLongListsAndSurvivesReopening) {
    std::vector<std::string> uids;
    {
        auto store = open();
        for (int i = 0; i < 1000; ++i) {
            uids.push_back("9" + std::to_string(i));
            if (i % 3 == 0) store->submit(uids.back(), 1, 1, i);
        }
        store->submit("0" + uids[0], 1, 1, 5);   // leading zero: another uid
        store->submit(uids[0], 1, 2, 1);         // another level: not in the answer
    }
    auto reopened = open();
    const auto found = reopened->best(1, 1, uids);
    EXPECT_EQ(found.size(), 334u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(valueOf(found, uids[static_cast<std::size_t>(i)]), i % 3 == 0 ? i : -1);
    EXPECT_EQ(reopened->best(1, 1, {"0" + uids[0]}).at(0).hundredths, 5);
    EXPECT_TRUE(reopened->best(3, 3, uids).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, ScoreStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& param) { return param.param; });

TEST(ScoreStoreAddress, RefusesUnknownAddresses) {
    EXPECT_THROW(server::openScoreStore("mysql://x"), server::StoreError);
    EXPECT_THROW(server::openScoreStore("sqlite:"), server::StoreError);
    EXPECT_THROW(server::openScoreStore("sqlite:/nonexistent-folder/x/scores.sqlite"), server::StoreError);
    EXPECT_THROW(server::openScoreStore("postgresql://test@127.0.0.1:1/none"), server::StoreError);
}

} // namespace

namespace {

// The SQLite store answers queries from memory, so a second process writing the same file would
// go unseen: it must be refused.
TEST(SqliteScoreStore, RefusesASecondUserOfTheFile) {
    servertest::TempDir dir;
    const std::string address = "sqlite:" + dir.file("scores.sqlite");
    {
        auto first = server::openScoreStore(address);
        EXPECT_THROW(server::openScoreStore(address), server::StoreError);
    }
    EXPECT_NO_THROW(server::openScoreStore(address));   // free again once the first is closed
}

} // namespace
