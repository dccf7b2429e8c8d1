// quillaby-scores as a real process on loopback: HTTP limits, the token check against the fake
// Graph, durability across kill -9, draining on SIGTERM, and its command line.
#include "support/FacebookServer.h"
#include "support/ServiceProcess.h"

#include "play/PlayVersion.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <future>
#include <regex>

namespace {

using testsupport::FacebookServer;
using servertest::ServiceProcess;
using servertest::TempDir;
using servertest::formType;
using servertest::getPath;
using servertest::queryBody;
using servertest::statusOf;
using servertest::subPath;

// The two ones match the queryBody(1, 1, ...) calls below, so a score sent with this form is one
// those queries can find. The token is empty by default, for services started with --trust-uids
// and for the case that expects a 400.
std::string submission(const std::string& uid, const std::string& val, const std::string& token = "") {
    return servertest::SubmissionForm{uid, val, 1, 1, token}.body();
}

TEST(ServiceProcess, EnforcesHttpLimits) {
    TempDir dir;
    ServiceProcess service({"--db", "sqlite:" + dir.file("scores.sqlite"), "--trust-uids"});
    auto client = service.client();

    // A body over 64 KiB is refused whole, even when the fields at its start are good.
    const std::string huge = submission("7", "1") + "&pad=" + std::string(70 * 1024, 'x');
    // The padding alone is 70 * 1024 = 71680 bytes, against a limit of 65536.
    EXPECT_EQ(statusOf(client.Post(subPath, huge, formType)), 413);
    auto chunked = service.client();
    std::size_t sent = 0;   // chunked, so no length announces the size
    // httplib calls the provider again and again until done() is called. The offset it passes is
    // ignored, because sent, captured by reference, keeps the position between calls.
    const auto streamed = chunked.Post(subPath,
        [&](std::size_t, httplib::DataSink& sink) {
            // The 71680 bytes of padding and the short fields before them make 17 full pieces of
            // 4096 and a shorter 18th; min() keeps that last one inside the string.
            const std::size_t piece = std::min<std::size_t>(huge.size() - sent, 4096);
            sink.write(huge.data() + sent, piece);
            sent += piece;
            if (sent == huge.size()) sink.done();
            return true;
        }, formType);
    EXPECT_EQ(statusOf(streamed), 413);
    // Asks for uid 7, which both oversized bodies named in their first fields: a user element here
    // would mean that one of them was stored in part.
    const auto after = client.Post(getPath, queryBody(1, 1, {"7"}), formType);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body.find("<user"), std::string::npos);

    // An unknown path gives 404, while a known path asked with the wrong method gives 405.
    EXPECT_EQ(statusOf(client.Get("/nothing-here")), 404);
    EXPECT_EQ(statusOf(client.Delete(subPath)), 405);
    const auto page = client.Get("/lab/brackenfold/quillaby/external.php");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("Brackenfold"), std::string::npos);
    const auto icon = client.Get("/lab/brackenfold/quillaby/Icon-114x114.png");
    ASSERT_TRUE(icon);
    // An ASSERT, because the checks below read up to byte 23 and would run past the end of a
    // shorter body.
    ASSERT_GT(icon->body.size(), 24u);
    // A PNG starts with a byte that is not text, so the three letters are compared from index 1.
    EXPECT_EQ(icon->body.substr(1, 3), "PNG");
    // Read as unsigned, since a plain char of 0x80 or more could turn negative and spoil the
    // shifts. The width follows 8 bytes of signature, 4 of chunk length and 4 of chunk type, so it
    // starts at 16, high byte first: 0, 0, 0, 114.
    const auto* header = reinterpret_cast<const unsigned char*>(icon->body.data());
    EXPECT_EQ((header[16] << 24 | header[17] << 16 | header[18] << 8 | header[19]), 114);   // IHDR width
    EXPECT_EQ((header[20] << 24 | header[21] << 16 | header[22] << 8 | header[23]), 114);   // and height
    EXPECT_EQ(statusOf(client.Get("/healthz")), 200);
}

// The fake Graph knows one token, and it belongs to uid 7. Each submission below varies the uid,
// the token or the Graph's health, and the final query shows which of them left a score.
TEST(ServiceProcess, AcceptsOnlySubmissionsWhoseTokenNamesTheUid) {
    TempDir dir;
    FacebookServer graph;
    graph.acceptToken("EAAB7secret", "7");
    ServiceProcess service({"--db", "sqlite:" + dir.file("scores.sqlite"), "--graph-address", graph.graphAddress()});
    auto client = service.client();

    EXPECT_EQ(statusOf(client.Post(subPath, submission("7", "20", "EAAB7secret"), formType)), 200);
    EXPECT_EQ(statusOf(client.Post(subPath, submission("7", "15", "EAAB7secret"), formType)), 200);
    // Two submissions carried the same token, so a count of 2 would mean the service asked again
    // for an answer it already had.
    EXPECT_EQ(graph.graphRequests("/me"), 1);   // the answer is remembered
    // The token is good but names uid 7, so it is refused like the unknown token on the next line;
    // a submission without a token is a malformed request, 400.
    EXPECT_EQ(statusOf(client.Post(subPath, submission("8", "1", "EAAB7secret"), formType)), 403);
    EXPECT_EQ(statusOf(client.Post(subPath, submission("7", "1", "forged"), formType)), 403);
    EXPECT_EQ(statusOf(client.Post(subPath, submission("7", "1"), formType)), 400);
    graph.setFailing(true);
    // The token must be one the service has not seen: for EAAB7secret it could use the remembered
    // answer and would not notice that the Graph is failing.
    EXPECT_EQ(statusOf(client.Post(subPath, submission("7", "1", "another"), formType)), 503);

    const auto scores = client.Post(getPath, queryBody(1, 1, {"7", "8"}), formType);
    ASSERT_TRUE(scores);
    // The whole body is compared: uid 7 has the 15 of its second accepted submission, not a
    // refused 1, and uid 8, refused above, has no element at all.
    EXPECT_EQ(scores->body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><scores>"
                            "<user uid=\"7\"><uid>7</uid><value>15</value></user></scores>");
    // The logs are read after the process has exited, so that nothing is still to be written when
    // the token is searched for.
    EXPECT_EQ(service.terminate(), 0);
    const std::string log = service.accessLog();
    EXPECT_NE(log.find("zindleSub.php\" 403"), std::string::npos) << log;
    EXPECT_EQ(log.find("EAAB7secret"), std::string::npos);
    EXPECT_EQ(service.errors().find("EAAB7secret"), std::string::npos);
}

// A Graph that fails (a 5xx, or a redirect, say from http to https) makes no player an impostor:
// the submission is answered 503, the failure is logged, and nothing of it is remembered.
TEST(ServiceProcess, TakesAFailingGraphForUnavailableNotForARefusal) {
    // Plain function pointers are enough, as the lambdas below capture nothing and get the case's
    // own server as an argument.
    struct Case {
        const char* name;
        void (*fail)(FacebookServer&);
        void (*mend)(FacebookServer&);
    };
    // An override is set and cleared by its path, so both lambdas of the redirect must build the
    // same string, version included.
    const Case cases[] = {
        {"a server error", [](FacebookServer& g) { g.setFailing(true); }, [](FacebookServer& g) { g.setFailing(false); }},
        {"a redirect",
         [](FacebookServer& g) { g.overrideReply(std::string(FacebookServer::version) + "/me", 302, "https://127.0.0.1:1/me?fields=id"); },
         [](FacebookServer& g) { g.clearOverride(std::string(FacebookServer::version) + "/me"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Store, Graph and service are new for each case, so the /me count starts at zero and no
        // token is remembered from the case before.
        TempDir dir;
        FacebookServer graph;
        graph.acceptToken("EAAB7secret", "7");
        ServiceProcess service({"--db", "sqlite:" + dir.file("scores.sqlite"), "--graph-address", graph.graphAddress()});
        auto client = service.client();
        EXPECT_EQ(statusOf(client.Get("/readyz")), 200);
        c.fail(graph);
        EXPECT_EQ(statusOf(client.Post(subPath, submission("7", "20", "EAAB7secret"), formType)), 503);
        // Alive, but not ready: a load balancer sends submissions elsewhere.
        EXPECT_EQ(statusOf(client.Get("/healthz")), 200);
        EXPECT_EQ(statusOf(client.Get("/readyz")), 503);
        c.mend(graph);
        // The same uid and token as in the failed attempt: had the failure been kept as a refusal,
        // this would be 403.
        EXPECT_EQ(statusOf(client.Post(subPath, submission("7", "20", "EAAB7secret"), formType)), 200);
        EXPECT_EQ(statusOf(client.Get("/readyz")), 200);
        // One request for the submission that failed and one for the one that passed. The /readyz
        // probes in between add nothing to the /me count.
        EXPECT_EQ(graph.graphRequests("/me"), 2);
        EXPECT_EQ(service.terminate(), 0);
        EXPECT_NE(service.errors().find("asking the Graph for /me"), std::string::npos) << service.errors();
    }
}

// The parameter is the name of a store, so each TEST_P of this class runs once per backend.
class ServiceDurability : public ::testing::TestWithParam<std::string> {
protected:
    // The test calls this once and hands the same string to both processes; the restarted one has
    // to open the store the killed one wrote.
    std::string database() {
        return servertest::freshStore(GetParam(), dir);
    }
    // GoogleTest builds a new fixture for each test, so no two runs share a folder, and it
    // outlives the processes declared in the test's body.
    TempDir dir;
};

// Four clients send 25 submissions each, the process is killed once all 100 are answered, and a
// second process on the same database must return all of them.
TEST_P(ServiceDurability, AnsweredSubmissionsSurviveKillNine) {
    const std::string db = database();
    ASSERT_FALSE(db.empty());
    std::vector<std::string> uids;
    {
        // The braces end this service before the restarted one opens the same database.
        ServiceProcess service({"--db", db, "--trust-uids"});
        // Several clients at once, so that submissions share commits.
        std::vector<std::future<int>> answered;
        // Each client takes its own range of uids, 0 to 24, 100 to 124, 200 to 224 and 300 to 324,
        // so no submission replaces another and 100 distinct users are expected.
        for (int client = 0; client < 4; ++client)
            answered.push_back(std::async(std::launch::async, [&service, client] {
                // Every thread has an HTTP client of its own. The loop variable is captured by
                // value because it changes while the threads run; the service is captured by
                // reference and outlives them, as get() waits for each below.
                auto http = service.client();
                int ok = 0;
                for (int i = 0; i < 25; ++i)
                    ok += statusOf(http.Post(subPath, submission(std::to_string(client * 100 + i), "12.5"), formType)) == 200;
                return ok;
            }));
        // get() waits for each thread, so every submission has its 200 before the kill and none is
        // in doubt afterwards.
        for (auto& ok : answered) EXPECT_EQ(ok.get(), 25) << service.errors();
        // SIGKILL cannot be caught, so the service has no chance to write anything out on its way
        // down: what it answered must already be stored.
        service.kill9();
    }
    for (int client = 0; client < 4; ++client)
        for (int i = 0; i < 25; ++i) uids.push_back(std::to_string(client * 100 + i));
    ServiceProcess restarted({"--db", db, "--trust-uids"});
    const auto scores = restarted.client().Post(getPath, queryBody(1, 1, uids), formType);
    ASSERT_TRUE(scores);
    std::size_t users = 0;
    // Each stored user contributes one value element. Searching on from at + 1 steps past the
    // match just counted, which would otherwise be found forever.
    for (auto at = scores->body.find("<value>12.5</value>"); at != std::string::npos;
         at = scores->body.find("<value>12.5</value>", at + 1))
        ++users;
    EXPECT_EQ(users, 100u);
}

// The last argument names each run after its store, so it ends in /sqlite or /postgresql instead
// of /0 or /1.
INSTANTIATE_TEST_SUITE_P(Backends, ServiceDurability, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& param) { return param.param; });

// The Graph's delay holds one submission open, SIGTERM arrives in the middle of it, and both the
// answer and the stored score are checked.
TEST(ServiceProcess, SigtermAnswersTheRequestUnderWayAndExitsZero) {
    TempDir dir;
    FacebookServer graph;
    graph.acceptToken("tok", "7");
    graph.setDelay(std::chrono::milliseconds(400));   // keeps the submission under way
    const std::string db = "sqlite:" + dir.file("scores.sqlite");
    ServiceProcess service({"--db", db, "--graph-address", graph.graphAddress()});
    // The lambda uses locals by reference, which holds because pending.get() is called before any
    // of them goes away.
    auto pending = std::async(std::launch::async, [&] {
        return statusOf(service.client().Post(subPath, submission("7", "3", "tok"), formType));
    });
    while (graph.graphRequests("/me") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Reached once the Graph has counted the /me request, so the signal finds the submission
    // waiting for its reply and not still unsent.
    EXPECT_EQ(service.terminate(), 0);
    EXPECT_EQ(pending.get(), 200);

    ServiceProcess restarted({"--db", db, "--trust-uids"});
    const auto scores = restarted.client().Post(getPath, queryBody(1, 1, {"7"}), formType);
    ASSERT_TRUE(scores);
    EXPECT_NE(scores->body.find("<value>3</value>"), std::string::npos);
}

// The access log names the client a trusted proxy forwarded for, and no other's header; probes and
// scrapes stay out of it unless asked for; a request's time is in milliseconds.
TEST(ServiceProcess, LogsTheForwardedClientWithoutProbes) {
    TempDir dir;
    for (const bool probes : {false, true}) {
        SCOPED_TRACE(probes ? "with probes" : "without probes");
        // The test's own client connects over loopback, so trusting both loopback addresses makes
        // it the proxy. Each run has a database file of its own.
        std::vector<std::string> args{"--db", "sqlite:" + dir.file(probes ? "b.sqlite" : "a.sqlite"), "--trust-uids",
                                      "--trusted-proxy", "127.0.0.1", "--trusted-proxy", "::1"};
        if (probes) args.push_back("--access-log-probes");
        ServiceProcess service(args);
        auto client = service.client();
        const auto asked = [&client](const char* forwarded) {
            return statusOf(client.Post(getPath, {{"X-Forwarded-For", forwarded}}, queryBody(1, 1, {"7"}), formType));
        };
        EXPECT_EQ(asked("203.0.113.9, 127.0.0.1"), 200);          // the balancer behind another of ours
        EXPECT_EQ(asked("198.51.100.1, 203.0.113.7"), 200);       // what the client wrote itself comes first
        EXPECT_EQ(asked("not an address"), 200);
        EXPECT_EQ(statusOf(client.Get("/healthz")), 200);
        EXPECT_EQ(statusOf(client.Get("/readyz")), 200);
        EXPECT_EQ(statusOf(client.Get("/metrics")), 200);
        EXPECT_EQ(service.terminate(), 0);
        const std::string log = service.accessLog();
        EXPECT_NE(log.find(" 203.0.113.9 \"POST /lab/brackenfold/quillaby/zindleGet.php\" 200 "), std::string::npos) << log;
        EXPECT_NE(log.find(" 203.0.113.7 \"POST"), std::string::npos) << log;
        EXPECT_EQ(log.find("198.51.100.1"), std::string::npos) << log;
        EXPECT_NE(log.find(" 127.0.0.1 \"POST"), std::string::npos) << log;   // an unreadable header: the peer
        // Found or not is compared with probes itself, so one check demands the lines in the run
        // with --access-log-probes and their absence in the other.
        for (const char* probe : {"/healthz", "/readyz", "/metrics"})
            EXPECT_EQ(log.find(std::string(" \"GET ") + probe + "\" 200 ") != std::string::npos, probes) << probe;
        // After the status comes a whole number, then the time with exactly three decimals, as in
        // "200 113 0.482ms", at the end of the line.
        EXPECT_TRUE(std::regex_search(log, std::regex(R"(zindleGet\.php" 200 \d+ \d+\.\d{3}ms\n)"))) << log;
    }
    // Without --trusted-proxy the header is nobody's word.
    ServiceProcess plain({"--db", "sqlite:" + dir.file("c.sqlite"), "--trust-uids"});
    // Same loopback peer and same kind of header as before; what differs is that no proxy is
    // trusted, so the address must not reach the log.
    auto client = plain.client();
    EXPECT_EQ(statusOf(client.Post(getPath, {{"X-Forwarded-For", "203.0.113.9"}}, queryBody(1, 1, {"7"}), formType)), 200);
    EXPECT_EQ(plain.terminate(), 0);
    EXPECT_EQ(plain.accessLog().find("203.0.113.9"), std::string::npos);
}

// Under a service manager: READY=1 only once the service answers, watchdog pings at half the
// interval it was given, STOPPING=1 at SIGTERM (the manager's socket is a datagram socket here).
TEST(ServiceProcess, TellsTheServiceManagerWhenReadyAndAlive) {
    TempDir dir;
    const std::string socketPath = dir.file("notify");
    const int manager = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(manager, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct starts zeroed and the copy stops one byte short of the array, so the path keeps
    // its terminating zero.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // Bound before the service starts, because a notification sent to a path nobody has bound
    // would be lost.
    ASSERT_EQ(bind(manager, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Five seconds without a message make recv fail, so a silent service fails the test instead of
    // hanging it.
    const timeval wait{5, 0};
    setsockopt(manager, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // On a datagram socket each recv returns one whole message, so no splitting is needed; a
    // timeout or an error comes back as an empty string.
    const auto receive = [manager] {
        char message[512];
        const ssize_t got = recv(manager, message, sizeof message, 0);
        return got > 0 ? std::string(message, static_cast<std::size_t>(got)) : std::string();
    };
    // WATCHDOG_USEC is in microseconds: 200000 is 200 ms, and half of that is a ping every 100 ms.
    ServiceProcess service({"--db", "sqlite:" + dir.file("scores.sqlite"), "--trust-uids"},
                           {.environment = {"NOTIFY_SOCKET=" + socketPath, "WATCHDOG_USEC=200000"}});
    const std::string ready = receive();
    EXPECT_EQ(ready, "READY=1\nSTATUS=serving");
    EXPECT_EQ(statusOf(service.client().Get("/healthz")), 200);
    const auto from = std::chrono::steady_clock::now();
    int pings = 0;
    // The time is checked before each receive, so the last one may end after 550 ms. Five or six
    // pings are due by then, and asking for four leaves room for a late one.
    while (std::chrono::steady_clock::now() - from < std::chrono::milliseconds(550))
        if (receive() == "WATCHDOG=1") ++pings;
    EXPECT_GE(pings, 4);   // every 100 ms
    // The signal is sent directly, leaving terminate() for the exit status, so that the messages
    // of the shutdown can be read first. Pings queued before the signal are skipped; an empty
    // message, from a timeout, ends the skipping too and fails the comparison.
    kill(service.processId(), SIGTERM);
    std::string message = receive();
    while (message == "WATCHDOG=1") message = receive();
    EXPECT_EQ(message, "STOPPING=1");
    EXPECT_EQ(service.terminate(), 0);
    close(manager);
}

// `check` reads a database without changing it: its schema version and the steps a start would
// take, exit status 1 for one a start would refuse.
TEST(ServiceProcess, ChecksADatabaseWithoutChangingIt) {
    TempDir dir;
    const std::string binary = std::string(QUILLABY_BINARY_DIR) + "/quillaby-scores";
    const std::string file = dir.file("scores.sqlite");
    // Runs the command through a shell, replaces said with its two output streams and returns its
    // exit status, or -1 when it did not exit normally.
    const auto check = [&binary](const std::string& db, std::string& said) {
        const std::string command = binary + " check --db " + db + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        said.clear();
        char chunk[1024];
        // Reads to the end of the output before pclose(), which then waits for the process and
        // returns its status.
        for (std::size_t read; (read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) said.append(chunk, read);
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string said;
    EXPECT_EQ(check("sqlite:" + file, said), 0);
    EXPECT_NE(said.find("schema version 0, this program's 3\na start would take step 1: creating the scores table\n"),
              std::string::npos) << said;
    // The check described a start on a file that does not exist, and must not have created it.
    EXPECT_FALSE(std::filesystem::exists(file));
    {
        // This start creates the file and brings it to version 3, then holds it during the check
        // inside the braces; the check after them finds it free.
        ServiceProcess service({"--db", "sqlite:" + file, "--trust-uids"});
        EXPECT_EQ(check("sqlite:" + file, said), 1);   // a second start on the file would be refused
        EXPECT_NE(said.find("a start would refuse it: " + file + " is in use by another process"), std::string::npos) << said;
    }
    EXPECT_EQ(check("sqlite:" + file, said), 0);
    EXPECT_NE(said.find("schema version 3, this program's 3\na start would change nothing\n"), std::string::npos) << said;

    // A database of a newer program, on either store.
    const std::string database = servertest::freshPostgresDatabase();
    ASSERT_FALSE(database.empty());
    { ServiceProcess made({"--db", database, "--trust-uids"}); }
    EXPECT_EQ(check(database, said), 0) << said;
    EXPECT_NE(said.find("a start would change nothing"), std::string::npos) << said;
    // The service started and ended above made the tables. One more row, with version 9, is enough
    // for the check to take the database for a newer one.
    servertest::PostgresAdmin(database).run("INSERT INTO schema_version VALUES (9)");
    EXPECT_EQ(check(database, said), 1);
    EXPECT_NE(said.find("a start would refuse it: the database has schema version 9, newer than this program's 3"),
              std::string::npos) << said;
    EXPECT_EQ(check("sqlite:" + dir.path(), said), 1);   // a folder is no database
}

// Both programs name their build: the version, the commit this tree is at, the play version.
TEST(ServiceProcess, BothProgramsSayTheirBuild) {
    // Stays empty when git is not there or the source is no checkout, and the commit is then not
    // compared.
    std::string head;
    if (FILE* git = popen("git -C " QUILLABY_SOURCE_DIR " rev-parse --short=12 HEAD 2>/dev/null", "r")) {
        char text[64] = {};
        // git may print more than 12 digits if 12 are ambiguous, and ends with a newline; substr()
        // cuts off both.
        if (std::fgets(text, sizeof text, git)) head = std::string(text).substr(0, 12);
        pclose(git);
    }
    for (const std::string program : {"quillaby-scores", "quillaby"}) {
        SCOPED_TRACE(program);
        FILE* pipe = popen((std::string(QUILLABY_BINARY_DIR) + "/" + program + " --version 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string said;
        char chunk[256];
        for (std::size_t read; (read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) said.append(chunk, read);
        const int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
        std::smatch found;
        // The whole output has to match, standard error included, so one extra line fails. The
        // optional third part of the version is group 2, which makes the commit group 3 and the
        // play version group 4.
        ASSERT_TRUE(std::regex_match(said, found, std::regex(program + R"( (\d+\.\d+(\.\d+)?) commit (\w+) play ([0-9a-f]{16})\n)")))
            << said;
        EXPECT_EQ(found[4].str(), std::string(play::playVersion()));
        if (!head.empty()) {
            EXPECT_EQ(found[3].str(), head);   // outside a checkout it says "unknown"
        }
    }
}

// One case each for a number out of range, an unknown option, a database scheme that is not
// supported and a value that is no number.
TEST(ServiceProcess, RefusesBadOptionsWithStatusTwo) {
    const std::string binary = std::string(QUILLABY_BINARY_DIR) + "/quillaby-scores";
    for (const std::string options : {"--threads 0", "--no-such-option", "--db mysql://secret@db/x", "--threads many"}) {
        SCOPED_TRACE(options);
        // system() returns a wait status, not the exit code, hence the macros. A program the shell
        // cannot find gives 127, so a missing binary does not pass for a refusal.
        const int status = std::system((binary + " " + options + " >/dev/null 2>&1").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
}

} // namespace
