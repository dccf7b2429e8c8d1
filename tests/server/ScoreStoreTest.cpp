// Both stores behind the same tests: SQLite in a temporary folder and PostgreSQL on the tests'
// own cluster.
#include "support/ServiceProcess.h"

#include "server/store/ScoreStore.h"
#include "server/store/SqliteScoreStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

namespace {

class ScoreStoreTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        address = servertest::freshStore(GetParam(), dir);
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
                store->submit({"42", 2, 3, value});                      // all on one row
                store->submit({std::to_string(1000 + w), 2, 3, value});  // and each on its own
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
            if (i % 3 == 0) store->submit({uids.back(), 1, 1, i});
        }
        store->submit({"0" + uids[0], 1, 1, 5});   // leading zero: another uid
        store->submit({uids[0], 1, 2, 1});         // another level: not in the answer
    }
    auto reopened = open();
    const auto found = reopened->best(1, 1, uids);
    EXPECT_EQ(found.size(), 334u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(valueOf(found, uids[static_cast<std::size_t>(i)]), i % 3 == 0 ? i : -1);
    EXPECT_EQ(reopened->best(1, 1, {"0" + uids[0]}).at(0).hundredths, 5);
    EXPECT_TRUE(reopened->best(3, 3, uids).empty());
}

// Submissions waiting together are stored together: a batch mixing new rows, better and worse
// values, and the same key twice must still keep each key's minimum and answer every one.
TEST_P(ScoreStoreTest, SubmissionsStoredTogetherKeepEachMinimum) {
    auto store = open();
    store->submit({"5", 1, 1, 500});
    store->submit({"6", 1, 1, 600});
    struct Case {
        std::string uid;
        std::int64_t value;
    };
    const std::vector<Case> cases = {
        {"5", 700},   // worse than stored: changes nothing
        {"6", 100},   // better than stored
        {"7", 900},   // new, then improved and worsened in the same batch
        {"7", 300},
        {"7", 800},
        {"05", 50},   // another uid than "5"
    };
    std::vector<std::string> errors(cases.size(), "unanswered");
    std::atomic<int> answered = 0;
    for (std::size_t i = 0; i < cases.size(); ++i)
        store->submitThen({cases[i].uid, 1, 1, cases[i].value}, [&, i](server::Outcome stored) {
            errors[i] = stored.reason();
            ++answered;
        });
    while (answered < static_cast<int>(cases.size())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const auto& error : errors) EXPECT_EQ(error, "");
    const auto found = store->best(1, 1, {"5", "6", "7", "05"});
    EXPECT_EQ(valueOf(found, "5"), 500);
    EXPECT_EQ(valueOf(found, "6"), 100);
    EXPECT_EQ(valueOf(found, "7"), 300);
    EXPECT_EQ(valueOf(found, "05"), 50);
}

// Many queries waiting at once (PostgreSQL sends them together): each gets its own list's answer.
TEST_P(ScoreStoreTest, QueriesAskedTogetherGetTheirOwnAnswers) {
    auto store = open();
    for (int uid = 1; uid <= 60; ++uid) store->submit({std::to_string(uid), 1 + uid % 3, 1, uid * 10});
    constexpr int queries = 200;
    std::vector<std::vector<server::BestScore>> answers(queries);
    std::vector<std::string> errors(queries, "unanswered");
    std::atomic<int> answered = 0;
    const auto listOf = [](int query) {
        std::vector<std::string> uids;
        for (int uid = 1 + query % 7; uid <= 60; uid += 1 + query % 5) uids.push_back(std::to_string(uid));
        return uids;
    };
    for (int query = 0; query < queries; ++query)
        store->bestThen(1 + query % 3, 1, listOf(query), [&, query](std::vector<server::BestScore> found, server::Outcome read) {
            answers[static_cast<std::size_t>(query)] = std::move(found);
            errors[static_cast<std::size_t>(query)] = read.reason();
            ++answered;
        });
    while (answered < queries) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int query = 0; query < queries; ++query) {
        std::vector<std::string> expected;
        for (const auto& uid : listOf(query))
            if (1 + std::stoi(uid) % 3 == 1 + query % 3) expected.push_back(uid);
        const auto& found = answers[static_cast<std::size_t>(query)];
        EXPECT_EQ(errors[static_cast<std::size_t>(query)], "");
        ASSERT_EQ(found.size(), expected.size()) << "query " << query;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].uid, expected[i]);
            EXPECT_EQ(found[i].hundredths, std::stoi(expected[i]) * 10);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ScoreStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& param) { return param.param; });

TEST(ScoreStoreAddress, RefusesUnknownAddresses) {
    EXPECT_THROW(server::openScoreStore("mysql://x"), server::StoreError);
    EXPECT_THROW(server::openScoreStore("sqlite:"), server::StoreError);
    EXPECT_THROW(server::openScoreStore("sqlite:/nonexistent-folder/x/scores.sqlite"), server::StoreError);
    EXPECT_THROW(server::openScoreStore("postgresql://test@127.0.0.1:1/none"), server::StoreError);
}

// Two instances on one PostgreSQL, storing overlapping rows in batches at the same time: the
// minimum wins everywhere, and their batches never wait for each other in a circle.
TEST(PostgresScoreStore, TwoInstancesSubmittingTogetherKeepTheMinimum) {
    const std::string address = servertest::freshPostgresDatabase();
    ASSERT_FALSE(address.empty());
    auto first = server::openScoreStore(address);
    auto second = server::openScoreStore(address);
    constexpr int keys = 40;
    constexpr int rounds = 30;
    std::mt19937 random(7);
    std::vector<std::vector<std::int64_t>> values(2, std::vector<std::int64_t>(keys * rounds));
    std::vector<std::int64_t> lowest(keys, INT64_MAX);
    for (auto& list : values)
        for (std::size_t i = 0; i < list.size(); ++i) {
            list[i] = static_cast<std::int64_t>(random() % 1'000'000);
            lowest[i % keys] = std::min(lowest[i % keys], list[i]);
        }
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int instance = 0; instance < 2; ++instance)
        for (int part = 0; part < 4; ++part)
            threads.emplace_back([&, instance, part] {
                auto& store = instance == 0 ? *first : *second;
                const auto& list = values[static_cast<std::size_t>(instance)];
                std::atomic<int> pending = 0;
                // Many in flight at once, so that the writers store them in batches.
                for (std::size_t i = static_cast<std::size_t>(part); i < list.size(); i += 4) {
                    ++pending;
                    store.submitThen({std::to_string(i % keys), 2, 2, list[i]}, [&](server::Outcome stored) {
                        if (!stored) ++failures;
                        --pending;
                    });
                }
                while (pending > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    std::vector<std::string> uids;
    for (int key = 0; key < keys; ++key) uids.push_back(std::to_string(key));
    // Each instance answers from memory: the other's last scores may still be on their way.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (auto* store : {first.get(), second.get()}) {
        std::vector<server::BestScore> found;
        const auto isLowest = [&] {
            found = store->best(2, 2, uids);
            if (found.size() != uids.size()) return false;
            for (int key = 0; key < keys; ++key)
                if (found[static_cast<std::size_t>(key)].hundredths != lowest[static_cast<std::size_t>(key)]) return false;
            return true;
        };
        while (!isLowest() && std::chrono::steady_clock::now() < settled)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(found.size(), uids.size());
        for (int key = 0; key < keys; ++key) EXPECT_EQ(found[static_cast<std::size_t>(key)].hundredths, lowest[static_cast<std::size_t>(key)]);
    }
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

namespace {

// The index of the SQLite store grows into a copy while queries go on reading the old one: a
// query made while the copy is being built is answered, with every score.
TEST(SqliteScoreIndex, AnswersQueriesWhileItGrows) {
    servertest::TempDir dir;
    server::SqliteScoreStore store(dir.file("scores.sqlite"));
    std::vector<std::string> uids;
    for (int i = 0; i < 600; ++i) {
        uids.push_back(std::to_string(5000 + i));
        store.submit({uids.back(), 1, 1, i});
    }
    std::atomic<bool> answeredMeanwhile{false};
    store.setGrowingHook([&] {
        // Every score but the one whose commit is growing the index.
        const std::vector<std::string> committed(uids.begin(), uids.end() - 1);
        auto query = std::async(std::launch::async, [&] { return store.best(1, 1, committed).size(); });
        answeredMeanwhile = query.wait_for(std::chrono::seconds(5)) == std::future_status::ready &&
                            query.get() == committed.size();
    });
    for (int i = 600; i < 2000; ++i) {
        uids.push_back(std::to_string(5000 + i));
        store.submit({uids.back(), 1, 1, i});
    }
    EXPECT_TRUE(answeredMeanwhile);
    const auto found = store.best(1, 1, uids);
    ASSERT_EQ(found.size(), uids.size());
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].hundredths, static_cast<std::int64_t>(i));
}

// Stored plays are read beside the writer, never by it: a replay asked for while the writer is
// held (here in the middle of growing its index) is answered meanwhile, from the last commit.
TEST(SqliteScoreIndex, ReadsStoredPlaysWhileTheWriterIsHeld) {
    servertest::TempDir dir;
    server::SqliteScoreStore store(dir.file("scores.sqlite"));
    const std::string packed(3000, 'p');
    std::promise<server::Outcome> stored;
    store.submitThen({"41", 2, 3, 1234, packed}, [&stored](server::Outcome outcome) { stored.set_value(std::move(outcome)); });
    ASSERT_EQ(stored.get_future().get().reason(), "");
    std::atomic<bool> answeredMeanwhile{false};
    store.setGrowingHook([&] {
        auto read = std::make_shared<std::promise<std::optional<server::StoredPlay>>>();
        auto found = read->get_future();
        store.playThen("41", 2, 3, [read](std::optional<server::StoredPlay> play, server::Outcome) { read->set_value(play); });
        if (found.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return;
        const auto play = found.get();
        answeredMeanwhile = play && play->hundredths == 1234 && play->replay == packed;
    });
    for (int i = 0; i < 2000; ++i) store.submit({std::to_string(9000 + i), 1, 1, i});
    EXPECT_TRUE(answeredMeanwhile);
}

} // namespace
