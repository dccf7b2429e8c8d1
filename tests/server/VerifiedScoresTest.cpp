// Verified scores against quillaby-scores as a real process: the nine test replays with their true
// scores, each score off by a hundredth, replays of another level, nut type or play version, cut,
// reordered or padded replays, one far past the longest play, and none at all, under each
// --verify mode.
#include "support/HeaviestReplay.h"
#include "support/ServiceProcess.h"
#include "support/SuitePlay.h"

#include "play/PlayVersion.h"
#include "play/Replay.h"
#include "play/Score.h"
#include "server/core/Validation.h"
#include "server/verify/Verifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <future>
#include <functional>
#include <sstream>

namespace {

using servertest::ServiceProcess;
using servertest::linesOf;
using servertest::SuitePlay;
using servertest::suitePlay;
using servertest::TempDir;
using servertest::formType;
using servertest::getPath;
using servertest::queryBody;
using servertest::statusOf;
using servertest::subPath;

// Puts a newline after every line, the last included, so joined(linesOf(text)) gives back a text
// that ends in a newline unchanged.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// One row of the table: what is claimed (level, nut type, val), the replay sent as proof, and what
// should come of it. Under required verification a row that is not earned must be refused with its
// reason; the other modes store it all the same.
struct Submission {
    std::string why;
    int level, nutType;
    std::string val;
    // nullopt leaves the field out of the request, which is not the same as sending it empty.
    std::optional<std::string> replay;
    std::string reason;          // what a refusal under --verify required says (its start)
    bool earned = false;         // the replay plays the score out
};

// Builds 40 rows: nine plays with three claims each, then thirteen variations on the play of level
// 1, nut type 1. Nine rows are earned and 31 are not, and the metrics check later counts on that
// split.
std::vector<Submission> table() {
    std::vector<Submission> rows;
    for (int level = 1; level <= 3; ++level) {
        for (int nutType = 1; nutType <= 3; ++nutType) {
            const SuitePlay play = suitePlay(level, nutType);
            const std::string name = "level " + std::to_string(level) + " nut " + std::to_string(nutType);
            rows.push_back({name + ", its true score", level, nutType, play::Score::fromHundredths(play.hundredths).toText(),
                            play.replay, "", true});
            rows.push_back({name + ", a hundredth more", level, nutType, play::Score::fromHundredths(play.hundredths + 1).toText(),
                            play.replay, "the replay finishes with "});
            // A worse score than the one played is refused as well: the claim must equal the
            // result, not merely be covered by it. Working in whole hundredths keeps the
            // neighbouring values exact.
            rows.push_back({name + ", a hundredth less", level, nutType, play::Score::fromHundredths(play.hundredths - 1).toText(),
                            play.replay, "the replay finishes with "});
        }
    }
    const SuitePlay one = suitePlay(1, 1);
    const std::string val = play::Score::fromHundredths(one.hundredths).toText();
    const auto lines = linesOf(one.replay);   // header, events, end line
    // Each change works on a fresh copy of the lines, so one row's edit does not leak into the
    // next.
    auto edited = [&](const std::function<void(std::vector<std::string>&)>& change) {
        auto copy = lines;
        change(copy);
        return joined(copy);
    };
    rows.push_back({"another level", 2, 1, val, one.replay, "the replay is of level 1, not level 2"});
    rows.push_back({"another nut type", 1, 3, val, one.replay, "the replay is of nut type 1, not nut type 3"});
    rows.push_back({"cut in the middle of a line", 1, 1, val, one.replay.substr(0, one.replay.size() / 2 + 3),
                    "the replay is not readable: "});
    // Looks for the first newline from the middle on and keeps it, so every remaining line is
    // whole and the missing end line is the one thing wrong.
    rows.push_back({"cut after a line", 1, 1, val, one.replay.substr(0, one.replay.find('\n', one.replay.size() / 2) + 1),
                    "the replay has no end line"});
    rows.push_back({"its second half of events gone, the end kept", 1, 1, val, edited([](auto& l) {
                        // Stops one short of end() to keep the end line. Of 100 lines, 50 to 98
                        // would go and 99 stay. The text stays well formed, so the reason is
                        // matched loosely: how the shortened play turns out depends on the game.
                        l.erase(l.begin() + static_cast<long>(l.size() / 2), l.end() - 1);
                    }), "the "});
    // Index 0 is the header, so both of these are events, and swapping them breaks the rule that
    // update numbers do not go backwards.
    rows.push_back({"two events swapped", 1, 1, val, edited([](auto& l) { std::swap(l[3], l[20]); }),
                    "the replay is not readable: replay event out of order"});
    rows.push_back({"its presses moved a second later", 1, 1, val, edited([](auto& l) {
                        // Skips the header and the end line. Each event starts with its update
                        // number, and 30 updates make a second, so "12 down 100 100" becomes "42
                        // down 100 100" while the end stays where it was.
                        for (std::size_t i = 1; i + 1 < l.size(); ++i) {
                            const auto space = l[i].find(' ');
                            l[i] = std::to_string(std::stoll(l[i].substr(0, space)) + 30) + l[i].substr(space);
                        }
                    }), "the "});
    rows.push_back({"padded after its end", 1, 1, val, edited([](auto& l) { l.push_back("2000 down 100 100"); }),
                    "the replay is not readable: replay goes on after its end"});
    rows.push_back({"padded with a second move in each update of its first drag", 1, 1, val, edited([](auto& l) {
                        std::vector<std::string> padded{l[0]};
                        // Follows each early move with another in the same update, 80 to the
                        // right: after "12 move 100 50" comes "12 move 180.000000 50.000000". The
                        // header is copied beforehand, and a line without coordinates, such as the
                        // end line, fails the extraction and is copied as it is.
                        for (std::size_t i = 1; i < l.size(); ++i) {
                            padded.push_back(l[i]);
                            std::istringstream fields(l[i]);
                            std::string update, phase;
                            double x = 0, y = 0;
                            if (i < 60 && fields >> update >> phase >> x >> y && phase == "move")
                                padded.push_back(update + " move " + std::to_string(x + 80) + " " + std::to_string(y));
                        }
                        l = padded;
                    }), "the "});
    rows.push_back({"an end a second late", 1, 1, val, edited([](auto& l) {
                        // stoll stops at the space, so "947 end" becomes "977 end".
                        l.back() = std::to_string(std::stoll(l.back()) + 30) + " end";
                    }), "the play ends at update "});
    rows.push_back({"another play version", 1, 1, val, edited([](auto& l) {
                        // The play version is the header's last field, so everything up to and
                        // including the last space is kept.
                        l[0] = l[0].substr(0, l[0].rfind(' ') + 1) + "0123456789abcdef";
                    }), "the replay is of play version 0123456789abcdef, this service plays "});
    rows.push_back({"far past the longest play", 1, 1, val, edited([](auto& l) { l.back() = "900000000 end"; }),
                    "the replay lasts 900000000 updates, longer than the longest play"});
    rows.push_back({"no replay", 1, 1, val, std::nullopt, "missing field replay"});
    return rows;
}

// Held as text because metric() returns text; "absent" then differs from every expected number,
// "0" included.
struct Counts {
    std::string verified, refused, unverified;
};

// The value of the sample named name (with its labels) on a metrics page.
std::string metric(const std::string& page, const std::string& name) {
    // The newline in front and the space behind make the whole name match, so a comment line that
    // mentions the metric, or a longer name that starts the same, is passed over.
    const std::string line = "\n" + name + " ";
    const auto at = page.find(line);
    if (at == std::string::npos) return "absent";
    const auto value = at + line.size();
    return page.substr(value, page.find('\n', value) - value);
}

class VerifiedScores : public ::testing::TestWithParam<const char*> {};

TEST_P(VerifiedScores, StoresOnlyWhatTheModeAllows) {
    const std::string mode = GetParam();
    TempDir dir;
    ServiceProcess service({"--db", "sqlite:" + dir.file("scores.sqlite"), "--trust-uids", "--verify", mode,
                            "--verify-threads", "4"});
    auto client = service.client();
    const auto rows = table();
    int earned = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Submission& row = rows[i];
        SCOPED_TRACE(row.why);
        const std::string uid = std::to_string(1000 + i);
        const std::string body = servertest::SubmissionForm{uid, row.val, row.nutType, row.level, {}, row.replay}.body();
        const auto started = std::chrono::steady_clock::now();
        const auto answer = client.Post(subPath, body, formType);
        ASSERT_TRUE(answer);
        const bool refused = mode == "required" && !row.earned;
        if (refused) {
            EXPECT_EQ(answer->status, 422);
            EXPECT_EQ(answer->body.rfind(row.reason, 0), 0u) << answer->body;
            EXPECT_EQ(answer->body.find('\n'), answer->body.size() - 1) << answer->body;
        } else {
            EXPECT_EQ(answer->status, 200) << answer->body;
        }
        if (row.why == "far past the longest play" && mode != "off") {   // refused before it is played
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        }
        const auto stored = client.Post(getPath, queryBody(row.nutType, row.level, {uid}), formType);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->body.find("<value>" + row.val + "</value>") != std::string::npos, !refused) << stored->body;
        earned += row.earned;
    }

    const auto page = client.Get("/metrics");
    ASSERT_TRUE(page);
    const std::string unearned = std::to_string(rows.size() - static_cast<std::size_t>(earned));
    const Counts expected = mode == "required" ? Counts{std::to_string(earned), unearned, "0"}
                            : mode == "advisory" ? Counts{std::to_string(earned), "0", unearned}
                                                 : Counts{"0", "0", "0"};
    EXPECT_EQ(metric(page->body, "quillaby_scores_verify_mode{mode=\"" + std::string(mode) + "\"}"), "1") << page->body;
    EXPECT_EQ(metric(page->body, "quillaby_scores_verifications_total{outcome=\"verified\"}"), expected.verified);
    EXPECT_EQ(metric(page->body, "quillaby_scores_verifications_total{outcome=\"refused\"}"), expected.refused);
    EXPECT_EQ(metric(page->body, "quillaby_scores_verifications_total{outcome=\"unverified\"}"), expected.unverified);
    // Advisory says in its log which scores went in unverified; nothing logs a refusal.
    const auto logged = service.errors();
    EXPECT_EQ(logged.find("storing an unverified score") != std::string::npos, mode == "advisory") << logged;
}

// Every play the project ships, as it ships: the nine replays and the level select's
// demonstrations the build installs, each posted byte for byte as the file holds it to a service
// that verifies, and stored at the score recorded beside it.
TEST(ShippedPlays, EachIsVerifiedAsItShips) {
    TempDir dir;
    ServiceProcess service({"--db", "sqlite:" + dir.file("scores.sqlite"), "--trust-uids", "--verify", "required",
                            "--verify-threads", "4"});
    auto client = service.client();
    int uid = 5000;
    for (const std::string folder : {QUILLABY_SOURCE_DIR "/tests/replays", QUILLABY_ASSET_DIR "/demos"}) {
        for (int level = 1; level <= 3; ++level) {
            for (int nutType = 1; nutType <= 3; ++nutType) {
                const std::string name = "level" + std::to_string(level) + "-nut" + std::to_string(nutType);
                SCOPED_TRACE(folder + "/" + name + ".replay");
                const SuitePlay play = servertest::shippedPlay(folder + "/" + name + ".replay",
                                                               QUILLABY_SOURCE_DIR "/tests/replays/" + name + ".outcome");
                ASSERT_EQ(play.level * 10 + play.nutType, level * 10 + nutType);
                const std::string val = play::Score::fromHundredths(play.hundredths).toText();
                const std::string who = std::to_string(uid++);
                const auto answer =
                    client.Post(subPath, servertest::SubmissionForm{who, val, nutType, level, {}, play.replay}.body(), formType);
                ASSERT_TRUE(answer);
                EXPECT_EQ(answer->status, 200) << answer->body;
                const auto stored = client.Post(getPath, queryBody(nutType, level, {who}), formType);
                ASSERT_TRUE(stored);
                EXPECT_NE(stored->body.find("<value>" + val + "</value>"), std::string::npos) << stored->body;
            }
        }
    }
}


// SIGTERM with plays queued: those not started when the drain ends are answered 503 with
// Retry-After and nothing of them is stored, so the process exits within the drain and a play,
// not once the whole queue is played.
TEST(VerifiedDrain, AnswersTheQueuedPlaysWhenTheDrainEnds) {
    TempDir dir;
    ServiceProcess service({"--db", "sqlite:" + dir.file("scores.sqlite"), "--trust-uids", "--verify", "required",
                            "--verify-threads", "1", "--drain-seconds", "1"});
    const std::string replay = servertest::heaviestReplay(server::maxReplayBytes);
    std::vector<std::future<httplib::Result>> answers;
    for (int i = 0; i < 24; ++i)
        answers.push_back(std::async(std::launch::async, [&service, &replay, i] {
            auto client = service.client();
            client.set_read_timeout(60);
            return client.Post(subPath, servertest::SubmissionForm{std::to_string(500 + i), "600", 1, 1, {}, replay}.body(), formType);
        }));
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < deadline;) {
        const auto page = service.client().Get("/metrics");
        if (page && std::atoi(metric(page->body, "quillaby_scores_verify_queue_length").c_str()) >= 20) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(service.terminate(), 0);
    // The drain's 1 s and the one play under way, with room: a sanitizer's build plays several times
    // slower, and the whole queue would still take far longer (20 plays).
#if defined(QUILLABY_SANITIZE_ADDRESS) || defined(QUILLABY_SANITIZE_THREAD)
    const auto bound = std::chrono::seconds(10);
#else
    const auto bound = std::chrono::seconds(4);
#endif
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, bound);
    int turnedAway = 0;
    for (auto& answer : answers) {
        // A request not yet accepted when the drain began finds the connection closed; one not yet
        // read is refused by the front (without Retry-After). Neither is stored.
        const auto result = answer.get();
        if (!result) continue;
        EXPECT_NE(result->status, 200) << result->body;
        turnedAway += result->status == 503 && result->get_header_value("Retry-After") == "1";
    }
    EXPECT_GE(turnedAway, 15);
}

// The replay kept with a best score, under advisory verification so that unverified scores go in
// too: none for an unverified score, the verified play as it was sent once it earns a better
// score, none again once an unverified better one replaces it, and kept through a restart.
TEST(KeptReplays, ServedWithTheScoreTheyEarned) {
    constexpr const char* replayPath = "/lab/brackenfold/quillaby/replay";
    const std::string at = std::string(replayPath) + "?uid=77&nut=1&lvl=1";
    const SuitePlay play = suitePlay(1, 1);
    const std::string val = play::Score::fromHundredths(play.hundredths).toText();
    TempDir dir;
    const std::vector<std::string> args = {"--db", "sqlite:" + dir.file("scores.sqlite"), "--trust-uids",
                                           "--verify", "advisory"};
    const auto submit = [](httplib::Client& client, const std::string& value, const std::string& replay) {
        const auto answer = client.Post(subPath, servertest::SubmissionForm{"77", value, 1, 1, {}, replay}.body(), formType);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200) << answer->body;
    };
    std::string tag;
    {
        ServiceProcess service(args);
        auto client = service.client();
        const auto none = client.Get(at);
        ASSERT_TRUE(none);
        EXPECT_EQ(none->status, 404);
        EXPECT_EQ(none->body, "no replay\n");

        submit(client, play::Score::fromHundredths(play.hundredths + 500).toText(), play.replay);   // does not earn it
        EXPECT_EQ(statusOf(client.Get(at)), 404);
        submit(client, val, play.replay);
        const auto kept = client.Get(at);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->status, 200);
        EXPECT_EQ(kept->body, play.replay);
        EXPECT_EQ(kept->get_header_value("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(kept->get_header_value("Cache-Control"), "public, max-age=60");
        tag = kept->get_header_value("ETag");
        EXPECT_EQ(tag.front(), '"');

        const auto head = client.Head(at);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(head->body, "");
        EXPECT_EQ(head->get_header_value("ETag"), tag);
        EXPECT_EQ(statusOf(client.Post(at, "", formType)), 405);

        // Other keys, and asks that break a submission's rules.
        for (const std::string query : {"uid=77&nut=2&lvl=1", "uid=78&nut=1&lvl=1", "uid=077&nut=1&lvl=1"})
            EXPECT_EQ(statusOf(client.Get(std::string(replayPath) + "?" + query)), 404) << query;
        for (const std::string& query : std::vector<std::string>{"", "nut=1&lvl=1", "uid=77&nut=1", "uid=7a&nut=1&lvl=1", "uid=77&nut=4&lvl=1",
                                        "uid=77&nut=1&lvl=0", "uid=77&uid=77&nut=1&lvl=1",
                                        "uid=" + std::string(33, '7') + "&nut=1&lvl=1"}) {
            const auto refused = client.Get(std::string(replayPath) + "?" + query);
            EXPECT_EQ(statusOf(refused), 400) << query;
        }
    }
    {
        ServiceProcess service(args);   // the same file again
        auto client = service.client();
        const auto kept = client.Get(at);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->body, play.replay);
        EXPECT_EQ(kept->get_header_value("ETag"), tag);
        for (const std::string& known : std::vector<std::string>{tag, "\"other\", " + tag, "W/" + tag, std::string("*")}) {
            const auto same = client.Get(at, {{"If-None-Match", known}});
            ASSERT_TRUE(same);
            EXPECT_EQ(same->status, 304) << known;
            EXPECT_EQ(same->body, "");
            EXPECT_EQ(same->get_header_value("ETag"), tag);
        }
        // A star is the wildcard only as the whole value.
        for (const char* other : {"\"other\"", "\"abc*\"", "\"other\", *"})
            EXPECT_EQ(statusOf(client.Get(at, {{"If-None-Match", other}})), 200) << other;

        // A better score without a play that earns it takes the replay's place: none is served.
        submit(client, play::Score::fromHundredths(play.hundredths - 100).toText(), play.replay);
        EXPECT_EQ(statusOf(client.Get(at)), 404);
        EXPECT_EQ(statusOf(client.Get(at, {{"If-None-Match", tag}})), 404);
    }
}

// The parameter is a C string, and gtest wants a std::string for the test name, hence the
// conversion.
INSTANTIATE_TEST_SUITE_P(Modes, VerifiedScores, ::testing::Values("required", "advisory", "off"),
                         [](const auto& mode) { return std::string(mode.param); });

} // namespace
