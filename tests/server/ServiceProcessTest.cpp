// quillaby-scores as a real process on loopback: HTTP limits, the token check against the fake
// Graph, durability across kill -9, draining on SIGTERM, and its command line.
#include "support/FakeGraph.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <future>

namespace {

using servertest::FakeGraph;
using servertest::ServiceProcess;
using servertest::TempDir;
using servertest::formType;
using servertest::getPath;
using servertest::queryBody;
using servertest::statusOf;
using servertest::subPath;

// Nut type and level are fixed at 1, so queryBody(1, 1, ...) reads back what this sends. An empty
// token leaves the field out altogether, which is how the missing-token case is made. Values go in
// unencoded, so callers pass plain digits, dots and letters.
std::string submission(const std::string& uid, const std::string& val, const std::string& token = "") {
    std::string body = "uid=" + uid + "&nut=1&lvl=1&val=" + val;
    if (!token.empty()) body += "&token=" + token;
    return body;
}

TEST(ServiceProcess, EnforcesHttpLimits) {
    TempDir dir;
    ServiceProcess service({"--db", "sqlite:" + dir.file("scores.sqlite"), "--trust-uids"});
    auto client = service.client();

    // A body over 64 KiB is refused whole, even when the fields at its start are good.
    const std::string huge = submission("7", "1") + "&pad=" + std::string(70 * 1024, 'x');
    EXPECT_EQ(statusOf(client.Post(subPath, huge, formType)), 413);
    auto chunked = service.client();
    // Lives outside the provider lambda because httplib calls that lambda again for each piece,
    // and the count must carry over between calls.
    std::size_t sent = 0;   // chunked, so no length announces the size
    const auto streamed = chunked.Post(subPath,
        [&](std::size_t, httplib::DataSink& sink) {
            // The body is 71708 bytes, so 17 pieces of 4096 go out and then one of 2076. The 64
            // KiB limit is passed within the 17th piece, while the body is still arriving.
            const std::size_t piece = std::min<std::size_t>(huge.size() - sent, 4096);
            sink.write(huge.data() + sent, piece);
            sent += piece;
            if (sent == huge.size()) sink.done();
            return true;
        }, formType);
    EXPECT_EQ(statusOf(streamed), 413);
    // One look after both refusals covers both posts: had either been read for its good leading
    // fields, uid 7 would have a user element here.
    const auto after = client.Post(getPath, queryBody(1, 1, {"7"}), formType);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body.find("<user"), std::string::npos);

    EXPECT_EQ(statusOf(client.Get("/nothing-here")), 404);
    EXPECT_EQ(statusOf(client.Delete(subPath)), 405);
    const auto page = client.Get("/lab/brackenfold/quillaby/external.php");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("Brackenfold"), std::string::npos);
    const auto icon = client.Get("/lab/brackenfold/quillaby/Icon-114x114.png");
    ASSERT_TRUE(icon);
    // Guards the reads of bytes 16 to 23 below. The signature test starts at index 1 because a
    // PNG's first byte is not a letter.
    ASSERT_GT(icon->body.size(), 24u);
    EXPECT_EQ(icon->body.substr(1, 3), "PNG");
    const auto* header = reinterpret_cast<const unsigned char*>(icon->body.data());
    // PNG stores sizes with the high byte first, after 8 bytes of signature, 4 of chunk length and
    // 4 of chunk type. Reading through unsigned char keeps a byte over 127 from turning negative
    // before the shift.
    EXPECT_EQ((header[16] << 24 | header[17] << 16 | header[18] << 8 | header[19]), 114);   // IHDR width
    EXPECT_EQ((header[20] << 24 | header[21] << 16 | header[22] << 8 | header[23]), 114);   // and height
    EXPECT_EQ(statusOf(client.Get("/healthz")), 200);
}

TEST(ServiceProcess, AcceptsOnlySubmissionsWhoseTokenNamesTheUid) {
    TempDir dir;
    FakeGraph graph;
    graph.addToken("EAAB7secret", "7");
    ServiceProcess service({"--db", "sqlite:" + dir.file("scores.sqlite"), "--graph-address", graph.address()});
    auto client = service.client();

    EXPECT_EQ(statusOf(client.Post(subPath, submission("7", "20", "EAAB7secret"), formType)), 200);
    // 15 after 20 is an improvement, since lower scores are better; the query below expects 15 to
    // have replaced 20.
    EXPECT_EQ(statusOf(client.Post(subPath, submission("7", "15", "EAAB7secret"), formType)), 200);
    EXPECT_EQ(graph.meRequests(), 1);   // the answer is remembered
    // The token is genuine but belongs to uid 7, so this is refused like the forged one (403),
    // while leaving the token out is a malformed request (400).
    EXPECT_EQ(statusOf(client.Post(subPath, submission("8", "1", "EAAB7secret"), formType)), 403);
    EXPECT_EQ(statusOf(client.Post(subPath, submission("7", "1", "forged"), formType)), 403);
    EXPECT_EQ(statusOf(client.Post(subPath, submission("7", "1"), formType)), 400);
    // The next submission uses a token not seen before, so no remembered answer can serve it. A
    // Graph that cannot be asked gives 503, not the 403 of a token known to be bad.
    graph.setFailing(true);
    EXPECT_EQ(statusOf(client.Post(subPath, submission("7", "1", "another"), formType)), 503);

    const auto scores = client.Post(getPath, queryBody(1, 1, {"7", "8"}), formType);
    ASSERT_TRUE(scores);
    // Comparing the whole body also shows that uid 8, though asked for, has no element, and that
    // the later refused value of 1 did not replace 15.
    EXPECT_EQ(scores->body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><scores>"
                            "<user uid=\"7\"><uid>7</uid><value>15</value></user></scores>");
    EXPECT_EQ(service.terminate(), 0);
    const std::string log = service.accessLog();
    // Finding the 403 line first proves that the log was written and read, so the missing token in
    // the checks below means something.
    EXPECT_NE(log.find("zindleSub.php\" 403"), std::string::npos) << log;
    EXPECT_EQ(log.find("EAAB7secret"), std::string::npos);
    EXPECT_EQ(service.errors().find("EAAB7secret"), std::string::npos);
}

class ServiceDurability : public ::testing::TestWithParam<std::string> {
protected:
    // The SQLite file sits in the fixture's own directory, which outlives both processes of the
    // test, so the second one opens what the first one wrote.
    std::string database() {
        return GetParam() == "sqlite" ? "sqlite:" + dir.file("scores.sqlite") : servertest::freshPostgresDatabase();
    }
    TempDir dir;
};

TEST_P(ServiceDurability, AnsweredSubmissionsSurviveKillNine) {
    const std::string db = database();
    ASSERT_FALSE(db.empty());
    std::vector<std::string> uids;
    {
        ServiceProcess service({"--db", db, "--trust-uids"});
        // Several clients at once, so that submissions share commits.
        std::vector<std::future<int>> answered;
        // Uids are client * 100 + i, so they run 0 to 24, 100 to 124, up to 324: a hundred
        // distinct ones, none overwriting another's score.
        for (int client = 0; client < 4; ++client)
            answered.push_back(std::async(std::launch::async, [&service, client] {
                auto http = service.client();
                int ok = 0;
                for (int i = 0; i < 25; ++i)
                    ok += statusOf(http.Post(subPath, submission(std::to_string(client * 100 + i), "12.5"), formType)) == 200;
                return ok;
            }));
        // get() waits for each client to finish, so every submission has been answered before the
        // kill.
        for (auto& ok : answered) EXPECT_EQ(ok.get(), 25) << service.errors();
        // SIGKILL leaves the process no chance to flush, so what the restart finds was already
        // durable when it was answered.
        service.kill9();
    }
    for (int client = 0; client < 4; ++client)
        for (int i = 0; i < 25; ++i) uids.push_back(std::to_string(client * 100 + i));
    ServiceProcess restarted({"--db", db, "--trust-uids"});
    const auto scores = restarted.client().Post(getPath, queryBody(1, 1, uids), formType);
    ASSERT_TRUE(scores);
    std::size_t users = 0;
    for (auto at = scores->body.find("<value>12.5</value>"); at != std::string::npos;
         at = scores->body.find("<value>12.5</value>", at + 1))
        ++users;
    EXPECT_EQ(users, 100u);
}

// The generator returns the parameter itself, so the tests end in /sqlite and /postgresql instead
// of a bare index.
INSTANTIATE_TEST_SUITE_P(Backends, ServiceDurability, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& param) { return param.param; });

TEST(ServiceProcess, SigtermAnswersTheRequestUnderWayAndExitsZero) {
    TempDir dir;
    FakeGraph graph;
    graph.addToken("tok", "7");
    graph.setDelay(std::chrono::milliseconds(400));   // keeps the submission under way
    const std::string db = "sqlite:" + dir.file("scores.sqlite");
    ServiceProcess service({"--db", db, "--graph-address", graph.address()});
    auto pending = std::async(std::launch::async, [&] {
        return statusOf(service.client().Post(subPath, submission("7", "3", "tok"), formType));
    });
    while (graph.meRequests() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The wait above saw the Graph asked, so the submission is held in its token check when
    // SIGTERM arrives. A signal sent earlier could come before the request was accepted.
    EXPECT_EQ(service.terminate(), 0);
    EXPECT_EQ(pending.get(), 200);

    // A second process on the same file shows that the 200 given during shutdown stood for a
    // stored score.
    ServiceProcess restarted({"--db", db, "--trust-uids"});
    const auto scores = restarted.client().Post(getPath, queryBody(1, 1, {"7"}), formType);
    ASSERT_TRUE(scores);
    EXPECT_NE(scores->body.find("<value>3</value>"), std::string::npos);
}

TEST(ServiceProcess, RefusesBadOptionsWithStatusTwo) {
    const std::string binary = std::string(QUILLABY_BINARY_DIR) + "/quillaby-scores";
    for (const std::string options : {"--threads 0", "--no-such-option", "--db mysql://secret@db/x", "--threads many"}) {
        SCOPED_TRACE(options);
        const int status = std::system((binary + " " + options + " >/dev/null 2>&1").c_str());
        // std::system returns a wait status, not the exit code, so it has to be decoded. A binary
        // the shell cannot find gives 127, which the check for 2 does not mistake for a refusal.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
}

} // namespace
