// DataGrab and platform::Http over real loopback HTTP: against a recording server to see the
// requests as they travel, and against the score service itself.
#include "support/FacebookServer.h"
#include "support/ServiceProcess.h"

#include "online/DataGrab.h"
#include "platform/CompletionQueue.h"
#include "platform/CredentialStore.h"
#include "platform/Http.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

using servertest::TempDir;

// Records every request and answers with a fixed reply after an optional delay.
class RecordingServer {
public:
    // Copies of the parts of a request the tests compare, held as text so that ids can be checked
    // digit for digit.
    struct Seen {
        std::string method, path, contentType, body;
    };
    // The port is bound before the thread starts, so site() already gives a usable address when
    // the constructor returns, and port needs no lock since nothing writes it afterwards. POST and
    // GET share one handler, so queries and submissions land in the same list in order of arrival.
    RecordingServer() {
        const auto record = [this](const httplib::Request& request, httplib::Response& response) {
            std::chrono::milliseconds wait;
            {
                // The handler runs on the server's threads while the test reads and changes the
                // same fields. Recording the request and choosing its reply under one lock ties
                // each request to the answer set when it arrived; a later answer() cannot alter
                // it.
                std::lock_guard lock(mutex);
                seen.push_back({request.method, request.path, request.get_header_value("Content-Type"), request.body});
                wait = delay;
                response.status = status;
                response.set_content(reply, "text/xml");
            }
            // Sleeping after the lock is released lets requests() and answer() go on meanwhile. A
            // request is therefore visible in seen before its reply leaves, which the tests on
            // abandoned requests depend on.
            std::this_thread::sleep_for(wait);
        };
        server.Post(".*", record);
        server.Get(".*", record);
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    // stop() makes listen_after_bind() return so that the join can finish; destroying a
    // std::thread that is still joinable would terminate the program.
    ~RecordingServer() {
        server.stop();
        thread.join();
    }
    // The closing slash matters: script names such as zindleSub.php are appended directly to this
    // address.
    std::string site() const { return "http://127.0.0.1:" + std::to_string(port) + "/lab/brackenfold/quillaby/"; }
    // Returns a copy made under the lock, so a test can look through it while further requests
    // arrive.
    std::vector<Seen> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }
    // Holds for every request that arrives from now on, until the next call. Leaving out wait sets
    // the delay back to zero, so an earlier delay does not linger.
    void answer(int newStatus, std::string text, std::chrono::milliseconds wait = {}) {
        std::lock_guard lock(mutex);
        status = newStatus;
        reply = std::move(text);
        delay = wait;
    }

private:
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Guards seen, status, reply and delay, which the server's threads and the test thread share.
    std::mutex mutex;
    std::vector<Seen> seen;
    int status = 200;
    std::string reply = "ok";
    std::chrono::milliseconds delay{0};
};

// The test thread plays the main thread here: replies reach their callbacks when the test drains
// completions, through pumpUntil() or directly. That is why plain local variables can be captured
// and changed in callbacks without a lock.
class ClientTest : public ::testing::Test {
protected:
    // Runs the main thread's queue until done() holds; false after five seconds.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The condition is tested before each drain, so one that already holds returns at once
        // without delivering anything; tests that wait twice on the same variable must reset it in
        // between.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            completions.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Gives the values of a query body in the order sent. Every field must carry the same name,
    // data[], so the position alone tells the values apart.
    std::vector<std::string> queryList(const std::string& body) {
        std::vector<std::string> list;
        for (const auto& [name, value] : servertest::parseForm(body)) {
            EXPECT_EQ(name, "data[]");
            list.push_back(value);
        }
        return list;
    }

    RecordingServer recorder;   // declared first: outlives the client's open connections
    platform::Http::Library library;
    // Members are destroyed in reverse order, so the queue that http was given outlives it, as
    // does library.
    platform::CompletionQueue completions;
    platform::Http http{completions, {std::chrono::milliseconds(2000), std::chrono::milliseconds(3000)}};
    TempDir data;
    // Works in the directory of data, so it has to be declared after it and is gone before the
    // directory is.
    platform::CredentialStore credentials{data.path()};
    platform::Settings settings;
};

TEST_F(ClientTest, SubmissionCarriesTheIdDigitForDigitAndTheScoreInShortestForm) {
    settings.siteAddress = recorder.site();
    credentials.write({"EAAB-token.1", {}});
    struct Case {
        std::int64_t hundredths;
        const char* val;
    };
    // Trailing zeros and a bare point are dropped: 3120 hundredths are 31.20 and travel as 31.2,
    // 2900 as 29. Small values keep their leading zeros, so 5 becomes 0.05.
    const Case cases[] = {{3120, "31.2"}, {2900, "29"}, {1800, "18"}, {3125, "31.25"}, {5, "0.05"}, {0, "0"}};
    const std::string uid = "000123456789012345678";   // longer than any integer type, leading zeros
    for (const auto& c : cases) {
        SCOPED_TRACE(c.val);
        online::DataGrab grab(&http, completions, settings, credentials);   // a new client per submission, as the game does
        bool completed = false;
        grab.submitScores(uid, 3, 2, play::Score::fromHundredths(c.hundredths));
        grab.loaderSub.onComplete([&](const std::string&) { completed = true; });   // subscribing after sending
        ASSERT_TRUE(pumpUntil([&] { return completed; }));
        // Each round waits for its reply before the next one sends, so the last request recorded
        // belongs to this case.
        const auto sent = recorder.requests().back();
        EXPECT_EQ(sent.path, "/lab/brackenfold/quillaby/zindleSub.php");
        EXPECT_EQ(sent.contentType, "application/x-www-form-urlencoded");
        const servertest::FormFields expected = {{"uid", uid}, {"nut", "3"}, {"lvl", "2"}, {"val", c.val}, {"token", "EAAB-token.1"}};
        EXPECT_EQ(servertest::parseForm(sent.body), expected);
        EXPECT_EQ(grab.loaderSub.fields(), expected);
    }
}

// A query is four numbers, then the friends' ids in their stored order, then the player's own id.
// A null friend list and an empty one give the same body.
TEST_F(ClientTest, QueriesCarryTheirOwnCompleteListsWithTheOwnIdLast) {
    settings.siteAddress = recorder.site();
    online::DataGrab grab(&http, completions, settings, credentials);
    int replies = 0;
    grab.loaderGet.onComplete([&](const std::string&) { ++replies; });
    const std::string own = "100004321987654321";

    grab.getScores(own, nullptr, 1, 2, 1, 4);   // no friend list stored
    // Each reply is awaited before the next query, because a new query on the same client abandons
    // the one still under way.
    ASSERT_TRUE(pumpUntil([&] { return replies == 1; }));
    // Only the uid of a friend is sent: the name Ada appears nowhere in the expected list.
    const platform::Records friends = {{{"uid", "555"}, {"name", "Ada"}}, {{"uid", "100000000000000001"}}, {{"uid", "7"}}};
    grab.getScores(own, &friends, 3, 1, 1, 4);
    ASSERT_TRUE(pumpUntil([&] { return replies == 2; }));
    const platform::Records none;
    grab.getScores(own, &none, 2, 3, 1, 4);
    ASSERT_TRUE(pumpUntil([&] { return replies == 3; }));

    const auto sent = recorder.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(queryList(sent[0].body), (std::vector<std::string>{"1", "2", "1", "4", own}));
    EXPECT_EQ(queryList(sent[1].body),
              (std::vector<std::string>{"3", "1", "1", "4", "555", "100000000000000001", "7", own}));
    EXPECT_EQ(queryList(sent[2].body), (std::vector<std::string>{"2", "3", "1", "4", own}));
    // The fields are those of the last query alone, four numbers and the own id, not added to the
    // eight of the query before.
    EXPECT_EQ(grab.loaderGet.fields().size(), 5u);
}

TEST_F(ClientTest, FailuresArriveOnALaterTurnAsIoErrors) {
    settings.siteAddress = "http://127.0.0.1:1/lab/brackenfold/quillaby/";   // nobody listens there
    online::DataGrab grab(&http, completions, settings, credentials);
    int failures = 0;
    bool completed = false;
    grab.loaderGet.onIoError([&] { ++failures; });
    grab.loaderGet.onComplete([&](const std::string&) { completed = true; });
    grab.getScores("7", nullptr, 1, 1, 1, 4);
    // Even a connection refused straight away must not call back from inside getScores(); the
    // failure waits for the queue to be drained.
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(pumpUntil([&] { return failures == 1; }));

    // The client was built with the old address and still reaches the recorder, so the address is
    // read for each query, not kept from construction.
    settings.siteAddress = recorder.site();
    recorder.answer(500, "the scores could not be read");   // an answer that is not a reply
    grab.getScores("7", nullptr, 1, 1, 1, 4);
    ASSERT_TRUE(pumpUntil([&] { return failures == 2; }));

    online::DataGrab offline(nullptr, completions, settings, credentials);   // no network service at all
    bool offlineFailed = false;
    offline.submitScores("7", 1, 1, play::Score::fromHundredths(100));
    // Subscribed after the submission, yet still told: without a network service the failure also
    // comes through the queue rather than during the call.
    offline.loaderSub.onIoError([&] { offlineFailed = true; });
    ASSERT_TRUE(pumpUntil([&] { return offlineFailed; }));
    EXPECT_FALSE(completed);
}

TEST_F(ClientTest, AGoneReceiverGetsNothingButTheRequestStillArrives) {
    // The delay keeps both requests unanswered while their receivers go out of scope below.
    recorder.answer(200, "ok", std::chrono::milliseconds(100));
    bool called = false;
    {
        auto request = http.post(recorder.site() + "zindleSub.php", {{"uid", "7"}},
                                 [&](const platform::HttpReply&) { called = true; });
        EXPECT_TRUE(request.pending());
    }
    {
        online::DataGrab grab(&http, completions, settings, credentials);
        settings.siteAddress = recorder.site();
        grab.submitScores("8", 1, 1, play::Score::fromHundredths(100));
        grab.loaderSub.onComplete([&](const std::string&) { called = true; });
    }
    // Requests are recorded before the delay, so this shows that both arrived although nobody
    // waits for the replies.
    ASSERT_TRUE(pumpUntil([&] { return recorder.requests().size() == 2; }));
    // Longer than the 100 ms delay, so the replies have had time to come in; the drain then would
    // deliver any callback that was still attached.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    completions.drain();
    EXPECT_FALSE(called);

    // A new query abandons the one under way: only the later reply is delivered.
    online::DataGrab board(&http, completions, settings, credentials);
    std::vector<std::string> replies;
    board.loaderGet.onComplete([&](const std::string& reply) { replies.push_back(reply); });
    recorder.answer(200, "<first/>", std::chrono::milliseconds(150));
    board.getScores("7", nullptr, 1, 1, 1, 4);
    // Gives the first query time to reach the recorder and take its own reply before the next line
    // changes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // With no delay this reply overtakes the first, which is held back for 150 ms.
    recorder.answer(200, "<second/>");
    board.getScores("7", nullptr, 1, 2, 1, 4);
    // Four requests: the two from the blocks above and the two queries. The wait after it outlasts
    // the 150 ms, so a wrongly delivered first reply would show up in the list.
    ASSERT_TRUE(pumpUntil([&] { return recorder.requests().size() == 4 && !replies.empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    completions.drain();
    EXPECT_EQ(replies, std::vector<std::string>{"<second/>"});
}

TEST_F(ClientTest, HttpGivesStatusesAndTimesOut) {
    std::optional<platform::HttpReply> got;
    const auto keep = [&](const platform::HttpReply& reply) { got = reply; };
    recorder.answer(404, "gone");
    auto notFound = http.get(recorder.site() + "x", keep);
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
    // A 404 is an answer with its status and body, but not ok(); a time-out further down leaves
    // answered false and gives a reason in failure.
    EXPECT_TRUE(got->answered);
    EXPECT_EQ(got->status, 404);
    EXPECT_EQ(got->body, "gone");
    EXPECT_FALSE(got->ok());

    // Without this the next pumpUntil() would see the old reply and return at once.
    got.reset();
    recorder.answer(200, "slow", std::chrono::milliseconds(600));
    platform::HttpRequestOptions shortWait;
    // Far below the server's 600 ms, and set for this request alone in place of the times http was
    // made with.
    shortWait.timeout = std::chrono::milliseconds(200);
    auto slow = http.get(recorder.site() + "x", keep, shortWait);
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
    EXPECT_FALSE(got->answered);
    EXPECT_FALSE(got->failure.empty());
}

TEST_F(ClientTest, TalksToTheScoreService) {
    TempDir dir;
    testsupport::FacebookServer graph;
    graph.acceptToken("EAABplayer", "100004321987654321");
    servertest::ServiceProcess service(
        {"--db", "sqlite:" + dir.file("scores.sqlite"), "--graph-address", graph.graphAddress()});
    settings.siteAddress = "http://127.0.0.1:" + std::to_string(service.port()) + "/lab/brackenfold/quillaby/";

    int answered = 0;
    int refused = 0;
    // Hands the client back to the caller, who has to keep it: a client that goes out of scope no
    // longer calls its receivers.
    const auto submit = [&](const std::string& uid, std::int64_t hundredths) {
        auto grab = std::make_unique<online::DataGrab>(&http, completions, settings, credentials);
        grab->loaderSub.onComplete([&](const std::string&) { ++answered; });
        grab->loaderSub.onIoError([&] { ++refused; });
        grab->submitScores(uid, 1, 2, play::Score::fromHundredths(hundredths));
        return grab;
    };
    auto noToken = submit("100004321987654321", 100);    // no credentials stored yet
    // Settles the submission without a token before credentials are written, so that its refusal
    // cannot depend on timing.
    ASSERT_TRUE(pumpUntil([&] { return refused == 1; }));
    credentials.write({"EAABplayer", {}});
    auto first = submit("100004321987654321", 3120);
    auto second = submit("100004321987654321", 4000);
    auto someoneElse = submit("555", 10);                  // the player's token, another uid
    // Both of the player's scores are answered; the second refusal, after the one without a token,
    // is the submission for 555.
    ASSERT_TRUE(pumpUntil([&] { return answered == 2 && refused == 2; }));

    online::DataGrab board(&http, completions, settings, credentials);
    std::optional<std::string> reply;
    board.loaderGet.onComplete([&](const std::string& text) { reply = text; });
    const platform::Records friends = {{{"uid", "555"}}};
    board.getScores("100004321987654321", &friends, 1, 2, 1, 4);
    ASSERT_TRUE(pumpUntil([&] { return reply.has_value(); }));
    const auto entries = online::readScoreReply(*reply);
    ASSERT_TRUE(entries);
    // Friend 555 is asked for but has no entry, as its submission was refused. Of the player's
    // 31.20 and 40.00 the lower one stands, whichever arrived first.
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->at(0).uidAttribute, "100004321987654321");
    EXPECT_EQ(entries->at(0).uidElement, "100004321987654321");
    EXPECT_EQ(entries->at(0).value, "31.2");
}

// Writes a self-signed certificate for 127.0.0.1 and its key, as any unknown server could show.
void writeSelfSignedCertificate(const std::string& certFile, const std::string& keyFile) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    // Valid from now for an hour, so the dates are not what makes a client refuse it.
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, which together with signing by its own key makes the
    // certificate self-signed.
    X509_set_issuer_name(cert, name);
    // The signature covers the fields set above, so signing comes last.
    X509_sign(cert, key, EVP_sha256());
    FILE* out = std::fopen(certFile.c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);
    out = std::fopen(keyFile.c_str(), "w");
    // No cipher and no password: the key is written unencrypted, so the server can load it without
    // asking.
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    // The certificate holds its own reference to the key, so both are freed; name belongs to the
    // certificate and is not.
    X509_free(cert);
    EVP_PKEY_free(key);
}

TEST_F(ClientTest, RefusesAServerWhoseCertificateCannotBeVerified) {
    TempDir dir;
    writeSelfSignedCertificate(dir.file("cert.pem"), dir.file("key.pem"));
    httplib::SSLServer impostor(dir.file("cert.pem").c_str(), dir.file("key.pem").c_str());
    impostor.Post(".*", [](const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
    const int port = impostor.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { impostor.listen_after_bind(); });

    std::optional<platform::HttpReply> got;
    auto request = http.post("https://127.0.0.1:" + std::to_string(port) + "/lab/brackenfold/quillaby/zindleSub.php",
                             {{"uid", "7"}, {"token", "secret"}}, [&](const platform::HttpReply& reply) { got = reply; });
    // The result is kept and checked after the server has stopped: an ASSERT failing here would
    // leave the function with serving still joinable and terminate the program.
    const bool done = pumpUntil([&] { return got.has_value(); });
    impostor.stop();
    serving.join();
    ASSERT_TRUE(done);
    EXPECT_FALSE(got->answered);   // the token never reached the impostor
    // Looks for the reason as well, so that a time-out or a refused connection does not pass for a
    // rejected certificate.
    EXPECT_NE(got->failure.find("certificate"), std::string::npos) << got->failure;
}

TEST(ScoreReply, ReadsEntriesAndTellsFailedParses) {
    struct Case {
        const char* why;
        std::string text;
        int entries;   // -1: a failed parse
    };
    // Text without any markup counts as no scores, not as a failure, while text beside a root
    // element is a failed parse. Only user elements directly below the root are counted, whatever
    // the root is called.
    const Case cases[] = {
        {"empty", "", 0},
        {"white space", " \n\t", 0},
        {"plain text", "no scores here", 0},
        {"root without users", "<scores/>", 0},
        {"declaration and two users",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scores><user uid=\"1\"><uid>1</uid><value>2.5</value></user>"
         "<note>x</note><user uid=\"2\"><uid>2</uid><value>3</value></user></scores>\n", 2},
        {"users below the root's children do not count", "<r><g><user uid=\"1\"/></g></r>", 0},
        {"a comment beside the root", "<!-- made today --><r><user uid=\"1\"/></r>", 1},
        {"broken markup", "<r><user></r>", -1},
        {"unclosed root", "<r><user uid=\"1\"/>", -1},
        {"two elements", "<a/><b/>", -1},
        {"text before the root", "oops<r/>", -1},
        {"text after the root", "<r/>oops", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto entries = online::readScoreReply(c.text);
        // Maps a missing result to -1, which keeps a failed parse apart from a reply with zero
        // entries.
        EXPECT_EQ(entries ? static_cast<int>(entries->size()) : -1, c.entries);
    }
    // An entry lacking its attribute or an element is kept, with an empty string for the absent
    // part, and the entries stay in document order.
    const auto partial = online::readScoreReply("<r><user><uid>9</uid></user><user uid=\"8\"><value>1.5</value></user></r>");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->at(0).uidAttribute, "");
    EXPECT_EQ(partial->at(0).uidElement, "9");
    EXPECT_EQ(partial->at(1).uidAttribute, "8");
    EXPECT_EQ(partial->at(1).uidElement, "");
    EXPECT_EQ(partial->at(1).value, "1.5");
}

} // namespace
