// The service's routes and validation, called in-process on a real SQLite store.
#include "support/ServiceProcess.h"

#include "play/Score.h"
#include "server/service/ScoreService.h"
#include "server/core/ServerLog.h"
#include "server/store/SqliteScoreStore.h"
#include "server/verify/TokenCheck.h"
#include "server/core/Validation.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

namespace {

using servertest::TempDir;
using servertest::queryBody;

// Answers as a Graph would for the two tokens it knows.
class KnownTokens final : public server::TokenCheck {
public:
    // The outage token is tested first, so it answers Unavailable for whatever uid comes with it.
    // A known token sent with another uid and an unknown token both end as Refused: "tok8" with
    // uid 7 finds owner "8", which is not "7".
    server::TokenVerdict check(const std::string& token, const std::string& uid) override {
        if (token == "graph-down") return server::TokenVerdict::Unavailable;
        const std::map<std::string, std::string> owners = {{"tok7", "7"}, {"tok8", "8"}};
        const auto owner = owners.find(token);
        // The end test has to come first, because an unknown token leaves no entry to read the
        // owner from.
        return owner != owners.end() && owner->second == uid ? server::TokenVerdict::Confirmed
                                                             : server::TokenVerdict::Refused;
    }
};

// GoogleTest builds a new fixture for each test, so each one starts on an empty database and may
// reuse uids without seeing another test's scores.
class ScoreServiceTest : public ::testing::Test {
protected:
    server::Response post(const std::string& path, const std::string& body,
                          std::string_view type = "application/x-www-form-urlencoded") {
        // The request goes straight into the service as method, path, content type and body, so no
        // socket or HTTP parsing takes part in the result.
        return service.handle({"POST", path, type, body});
    }
    server::Response submit(const std::string& body) {
        return post("/lab/brackenfold/quillaby/zindleSub.php", body);
    }
    server::Response query(int nutType, int level, const std::vector<std::string>& uids) {
        return post("/lab/brackenfold/quillaby/zindleGet.php", queryBody(nutType, level, uids));
    }
    // Every stored value of the uids the tests use, for all nut types and levels.
    std::map<std::string, std::int64_t> snapshot() {
        // Keys read "uid/nut/level", such as "7/1/1". A uid without a score adds no entry, so
        // comparing two snapshots shows new rows as well as changed values. "07" is listed beside
        // "7" because they are different uids.
        std::map<std::string, std::int64_t> all;
        for (int nutType = 1; nutType <= 3; ++nutType)
            for (int level = 1; level <= 3; ++level)
                for (const auto& score : store.best(nutType, level, {"7", "8", "07", "0", "1", "12"}))
                    all[score.uid + "/" + std::to_string(nutType) + "/" + std::to_string(level)] = score.hundredths;
        return all;
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse, so the folder exists before the database opens in it and outlives both store and
    // service.
    TempDir dir;
    server::SqliteScoreStore store{dir.file("scores.sqlite")};
    // The null pointer stands where a TokenCheck would go. Without one, a submission that carries
    // no token is still accepted.
    server::ScoreService service{store, nullptr, server::SiteFiles{"<html>page</html>", "PNG"}};
};

TEST_F(ScoreServiceTest, KeepsTheLowestScoreAndAnswersInShortestForm) {
    EXPECT_EQ(submit("uid=7&nut=1&lvl=2&val=40").status, 200);
    EXPECT_EQ(submit("uid=7&nut=1&lvl=2&val=31.20").status, 200);
    EXPECT_EQ(submit("uid=7&nut=1&lvl=2&val=50").status, 200);   // a worse score changes nothing
    EXPECT_EQ(submit("uid=8&nut=1&lvl=2&val=29.00").status, 200);
    EXPECT_EQ(submit("uid=8&nut=2&lvl=2&val=18").status, 200);   // another nut type is another score

    // Uid 7 was stored first but is asked for second, so the expected body shows that the answer
    // follows the order of the query. The 31.20 sent comes back as 31.2 and the 29.00 as 29.
    const auto reply = query(1, 2, {"8", "7"});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "text/xml; charset=utf-8");
    EXPECT_EQ(reply.body,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><scores>"
              "<user uid=\"8\"><uid>8</uid><value>29</value></user>"
              "<user uid=\"7\"><uid>7</uid><value>31.2</value></user></scores>");
    // The 18 is lower than the 29 uid 8 has for nut type 1, yet the reply above still held 29: the
    // minimum is kept per nut type.
    EXPECT_EQ(query(2, 2, {"7", "8"}).body.find("<value>18</value>") != std::string::npos, true);
}

TEST_F(ScoreServiceTest, ListsEachScoredUidOnceAndKeepsIdsDigitForDigit) {
    // This is also the longest uid accepted; one of 33 digits is among the refused submissions
    // below.
    const std::string longId = "12345678901234567890123456789012";   // 32 digits, no number type holds it
    submit("uid=" + longId + "&nut=3&lvl=3&val=0.05");
    submit("uid=007&nut=3&lvl=3&val=12");
    submit("uid=7&nut=3&lvl=3&val=13");

    // "007" is asked for twice and "100" has no score. The answer keeps the first place of a
    // repeated uid and leaves out the one without a score, while "007" and "7" stay apart.
    const auto reply = query(3, 3, {"007", "100", longId, "007", "7"});
    EXPECT_EQ(reply.body,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><scores>"
              "<user uid=\"007\"><uid>007</uid><value>12</value></user>"
              "<user uid=\"" + longId + "\"><uid>" + longId + "</uid><value>0.05</value></user>"
              "<user uid=\"7\"><uid>7</uid><value>13</value></user></scores>");
    // The same uids have nothing at level 2, and an empty result is a single self-closing element
    // with status 200's usual XML declaration, not an error text.
    EXPECT_EQ(query(3, 2, {"007", "7"}).body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><scores/>");
}

TEST_F(ScoreServiceTest, RefusesBadSubmissionsAndStoresNothing) {
    // The stored 50 is deliberately worse than the 1 most cases below send. If one of those were
    // accepted for this key, it would replace the 50 and the snapshots would differ.
    submit("uid=7&nut=1&lvl=1&val=50");
    const auto before = snapshot();
    struct Case {
        const char* why;
        std::string body;
        int status;
    };
    // Most rows break one field and keep the rest valid, so the refusal can be put down to that
    // field. A plus sign in a form body decodes to a space, which is how the two rows about spaces
    // work. 1000000.01 is one hundredth above the highest score, and 1.005 is refused rather than
    // rounded.
    const Case cases[] = {
        {"no uid", "nut=1&lvl=1&val=1", 400},
        {"no nut", "uid=7&lvl=1&val=1", 400},
        {"no level", "uid=7&nut=1&val=1", 400},
        {"no score", "uid=7&nut=1&lvl=1", 400},
        {"empty uid", "uid=&nut=1&lvl=1&val=1", 400},
        {"uid with a letter", "uid=7a&nut=1&lvl=1&val=1", 400},
        {"negative uid", "uid=-7&nut=1&lvl=1&val=1", 400},
        {"uid of 33 digits", "uid=123456789012345678901234567890123&nut=1&lvl=1&val=1", 400},
        {"uid with a space", "uid=7+1&nut=1&lvl=1&val=1", 400},
        {"uid in other digits", "uid=%D9%A1&nut=1&lvl=1&val=1", 400},
        {"uid given twice", "uid=8&uid=7&nut=1&lvl=1&val=1", 400},
        {"nut 0", "uid=7&nut=0&lvl=1&val=1", 400},
        {"nut 4", "uid=7&nut=4&lvl=1&val=1", 400},
        {"nut 01", "uid=7&nut=01&lvl=1&val=1", 400},
        {"level 4", "uid=7&nut=1&lvl=4&val=1", 400},
        {"score not a number", "uid=7&nut=1&lvl=1&val=abc", 400},
        {"negative score", "uid=7&nut=1&lvl=1&val=-1", 400},
        {"negative score behind zeros", "uid=7&nut=1&lvl=1&val=00-8", 400},
        {"exponent", "uid=7&nut=1&lvl=1&val=1e2", 400},
        {"infinity", "uid=7&nut=1&lvl=1&val=inf", 400},
        {"not a number", "uid=7&nut=1&lvl=1&val=nan", 400},
        {"three decimals", "uid=7&nut=1&lvl=1&val=1.005", 400},
        {"no whole part", "uid=7&nut=1&lvl=1&val=.5", 400},
        {"bare point", "uid=7&nut=1&lvl=1&val=5.", 400},
        {"over a million", "uid=7&nut=1&lvl=1&val=1000000.01", 400},
        {"far over a million", "uid=7&nut=1&lvl=1&val=99999999999999999999999", 400},
        {"comma", "uid=7&nut=1&lvl=1&val=1%2C5", 400},
        {"leading space", "uid=7&nut=1&lvl=1&val=+5", 400},
        {"empty score", "uid=7&nut=1&lvl=1&val=", 400},
        {"empty body", "", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto reply = submit(c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(std::count(reply.body.begin(), reply.body.end(), '\n'), 1) << reply.body;   // one line
    }
    // The body is one that would be stored if sent as a form, so the content type alone causes the
    // 415 here and in the next line.
    EXPECT_EQ(post("/lab/brackenfold/quillaby/zindleSub.php", "uid=7&nut=1&lvl=1&val=1", "text/plain").status, 415);
    EXPECT_EQ(post("/lab/brackenfold/quillaby/zindleSub.php", "uid=7&nut=1&lvl=1&val=1", "multipart/form-data").status, 415);
    EXPECT_EQ(before, snapshot());
}

TEST_F(ScoreServiceTest, AcceptsTheWholeRangeOfScores) {
    struct Case {
        const char* sent;
        const char* stored;
    };
    // Both ends of the range are accepted. Leading zeros are allowed in a score, as in 0007.5,
    // although nut "01" is refused.
    const Case cases[] = {{"0", "0"}, {"0.00", "0"}, {"1000000", "1000000"}, {"1000000.00", "1000000"},
                          {"0007.5", "7.5"}, {"0.1", "0.1"}, {"12.34", "12.34"}};
    // Each case needs its own uid because the store keeps the minimum: with a shared one, the
    // first 0 would stay and hide the later values.
    int uid = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        const std::string id = std::to_string(uid++);
        EXPECT_EQ(submit("uid=" + id + "&nut=1&lvl=1&val=" + c.sent).status, 200);
        // The search includes the tags so that the whole value must match; a bare "0" would also
        // be found in "0.1" or in the uid 100.
        EXPECT_NE(query(1, 1, {id}).body.find(std::string("<value>") + c.stored + "</value>"), std::string::npos);
    }
}

TEST_F(ScoreServiceTest, RefusesBadQueries) {
    // A query body carries four numbers ahead of the uids, so 1001 uids make 1005 elements, one
    // more than is accepted.
    std::vector<std::string> tooMany(1001, "7");
    std::string maxList;
    struct Case {
        const char* why;
        std::string body;
    };
    // Four elements alone are refused because no uid follows them. One bad uid refuses the whole
    // query, even next to a good one.
    const Case cases[] = {
        {"four elements", "data%5B%5D=1&data%5B%5D=1&data%5B%5D=1&data%5B%5D=4"},
        {"1005 elements", queryBody(1, 1, tooMany)},
        {"nut 4", queryBody(4, 1, {"7"})},
        {"level 0", queryBody(1, 0, {"7"})},
        {"bad uid", queryBody(1, 1, {"7", "x"})},
        {"fixed number not a number", "data%5B%5D=1&data%5B%5D=1&data%5B%5D=a&data%5B%5D=4&data%5B%5D=7"},
        {"other field name", "data=1&data=1&data=1&data=4&data=7"},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(post("/lab/brackenfold/quillaby/zindleGet.php", c.body).status, 400);
    }
    // The limit counts elements as sent, before repeated uids are merged: 1000 copies of "7" pass,
    // while 1001 copies are refused above.
    EXPECT_EQ(query(1, 1, std::vector<std::string>(1000, "7")).status, 200);   // 1004 elements
}

TEST_F(ScoreServiceTest, RoutesByPathAndMethod) {
    struct Case {
        const char* method;
        const char* path;
        int status;
        std::string_view allow;
    };
    // A known path with the wrong method gives 405 and names the methods it takes; the other rows
    // expect an empty allow. Paths are compared as written, so one with ".." is not resolved to
    // the page it would lead to.
    const Case cases[] = {
        {"GET", "/lab/brackenfold/quillaby/zindleSub.php", 405, "POST"},
        {"PUT", "/lab/brackenfold/quillaby/zindleGet.php", 405, "POST"},
        {"POST", "/lab/brackenfold/quillaby/external.php", 405, "GET, HEAD"},
        {"GET", "/lab/brackenfold/quillaby/external.php", 200, ""},
        {"HEAD", "/lab/brackenfold/quillaby/Icon-114x114.png", 200, ""},
        {"GET", "/healthz", 200, ""},
        {"GET", "/lab/brackenfold/quillaby/", 404, ""},
        {"GET", "/lab/brackenfold/quillaby/../quillaby/external.php", 404, ""},
        {"GET", "/zindleGet.php", 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // Content type and body are empty, so the 405 for a GET on the submission path also shows
        // that the method is judged before the content type, which would give 415.
        const auto reply = service.handle({c.method, c.path, "", ""});
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.allow, c.allow);
    }
    EXPECT_EQ(service.handle({"GET", "/lab/brackenfold/quillaby/external.php", "", ""}).contentType,
              "text/html; charset=utf-8");
}

TEST(ScoreServiceTokens, StoresOnlyWhatTheTokenOwnerSubmits) {
    TempDir dir;
    server::SqliteScoreStore store(dir.file("scores.sqlite"));
    KnownTokens tokens;
    // The fixture's service has no token check, so this test builds its own. The service gets a
    // pointer to tokens, which is declared earlier and therefore outlives it.
    server::ScoreService service(store, &tokens, server::SiteFiles{});
    const auto submit = [&](const std::string& body) {
        return service.handle({"POST", "/lab/brackenfold/quillaby/zindleSub.php", "application/x-www-form-urlencoded", body})
            .status;
    };
    // This is the one submission that may be stored. The others send the better score 1, so if one
    // slipped through, the value read at the end would be 100 hundredths instead of 900.
    EXPECT_EQ(submit("uid=7&nut=1&lvl=1&val=9&token=tok7"), 200);
    EXPECT_EQ(submit("uid=7&nut=1&lvl=1&val=1&token=tok8"), 403);        // someone else's token
    EXPECT_EQ(submit("uid=7&nut=1&lvl=1&val=1&token=unknown"), 403);
    EXPECT_EQ(submit("uid=7&nut=1&lvl=1&val=1"), 400);                   // no token
    // The token decodes to text with a line break in it. KnownTokens would refuse it as unknown,
    // giving 403, so the 400 shows that it is turned down before the check is asked.
    EXPECT_EQ(submit("uid=7&nut=1&lvl=1&val=1&token=a%0D%0AX-Evil:+1"), 400);
    // An unavailable check is answered differently from a refused token, and nothing is stored on
    // the strength of it.
    EXPECT_EQ(submit("uid=7&nut=1&lvl=1&val=1&token=graph-down"), 503);
    const auto stored = store.best(1, 1, {"7"});
    // This has to stop the test on failure, since the next line reads the first element.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].hundredths, 900);
}

TEST(Hundredths, ParseAndFormatAgree) {
    // Trailing zeros of the fraction are dropped, and the point with them when nothing is left:
    // 3120 becomes 31.2 and 2900 becomes 29. A small value keeps its inner zero, so 5 is 0.05 and
    // not 0.5.
    EXPECT_EQ(play::Score::fromHundredths(3120).toText(), "31.2");
    EXPECT_EQ(play::Score::fromHundredths(2900).toText(), "29");
    EXPECT_EQ(play::Score::fromHundredths(3125).toText(), "31.25");
    EXPECT_EQ(play::Score::fromHundredths(5).toText(), "0.05");
    // Text and number must convert back to the same value at both ends of the range, 0 and
    // 100000000 (a score of 1000000), and around the change from fraction to whole number at 99,
    // 100 and 101.
    for (std::int64_t h : {0, 1, 10, 99, 100, 101, 3120, 99999999, 100000000})
        EXPECT_EQ(server::parseHundredths(play::Score::fromHundredths(h).toText()), h);
}

} // namespace

namespace {

// A failure that repeats at every request writes a few lines a second, then a count of the rest.
TEST(ProblemLog, LimitsRepeatedLines) {
    TempDir dir;
    const std::string file = dir.file("stderr.txt");
    // Whatever is still buffered must go to the old stderr before the descriptor is switched, or
    // it would land in the file and upset the line count.
    std::fflush(stderr);
    // This copy keeps the original stderr reachable, so that it can be put back once the lines are
    // written.
    const int saved = dup(STDERR_FILENO);
    const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDERR_FILENO);
    close(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));   // a fresh second for the count
    // The first 10 of these calls are written and the other 4990 only counted. Those numbers rely
    // on the loop finishing within one second of the limit.
    for (int i = 0; i < 5000; ++i) server::logProblem("storing a score: disk full");
    // A recovery is never left out, however many lines the limit holds back just then.
    server::logAlways(server::Severity::Notice, "storing scores works again");
    // Waiting past the second lets the limit start afresh, so the next problem is written out
    // instead of being counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    server::logProblem("the last one");
    std::fflush(stderr);
    // Stderr is restored before the first assertion: a failing ASSERT leaves the test at once, and
    // later output would otherwise keep going into the file.
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 13u);
    // The count stands ahead of the notice, so the log keeps the order of events. Only line
    // endings are compared, which leaves the text before the severity open.
    EXPECT_TRUE(lines[10].ends_with(" warning quillaby-scores: 4990 more problem lines left out")) << lines[10];
    EXPECT_TRUE(lines[11].ends_with(" notice quillaby-scores: storing scores works again")) << lines[11];
    EXPECT_TRUE(lines.back().ends_with(" error quillaby-scores: the last one")) << lines.back();
}

} // namespace
