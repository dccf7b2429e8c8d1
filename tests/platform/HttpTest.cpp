// Http over a real loopback server: what a request carries, how each one ends in exactly one
// reply on a later turn, and settle() keeping a manual clock from outrunning the network.
#include "platform/CompletionQueue.h"
#include "platform/Http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using platform::HttpReply;

namespace {

// Runs a real server on its own thread and sends requests to it, while the test's thread plays the
// part of the main loop. Routes are registered and the port is bound before listening starts, and
// the constructor returns only once the server is running, so at() gives addresses that can be
// used at once. A finished transfer reaches its callback through the completion queue, which is
// why the tests first call settle() to let the network finish and then drain() to have the reply
// delivered.
class Loopback {
public:
    Loopback() {
        server.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.get_header_value("Content-Type") + "|" + request.get_header_value("X-Probe") +
                                     "|" + request.body,
                                 "text/plain");
        });
        // The target answers 404, so the final status tells a redirect that was followed (404)
        // from one that was not (302).
        server.Get("/moved", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/missing"); });
        server.Get("/large", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(4096, 'x'), "text/plain");
        });
        // 300 ms is longer than the 50 ms settle() that must give up and well inside the 2 s one
        // that must succeed.
        server.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
            std::this_thread::sleep_for(300ms);
            response.set_content("late", "text/plain");
        });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~Loopback() {
        // Ends the listening call on the other thread; without it join() would wait forever.
        server.stop();
        thread.join();
    }
    std::string at(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

private:
    httplib::Server server;
    int port = 0;
    std::thread thread;
};

struct Http : ::testing::Test {
    // Drains until the reply came, at most two seconds.
    std::optional<HttpReply> await(std::optional<HttpReply>& reply) {
        // The reply is taken by reference because the callback fills the caller's variable during
        // drain(). If none comes by the deadline, the result is empty and the caller's ASSERT
        // fails.
        for (auto until = std::chrono::steady_clock::now() + 2s; !reply && std::chrono::steady_clock::now() < until;) {
            http.settle(2s);
            completions.drain();
        }
        return reply;
    }

    // Members are destroyed in reverse order, so http goes first, while the queue it was given,
    // the library and the server still exist.
    Loopback loopback;
    platform::CompletionQueue completions;
    platform::Http::Library library;
    platform::Http http{completions};
};

} // namespace

TEST_F(Http, APostCarriesItsFieldsInOrderPercentEncodedWithItsHeaders) {
    std::optional<HttpReply> reply;
    platform::HttpRequestOptions options;
    options.headers = {"X-Probe: 42"};
    auto request = http.post(loopback.at("/echo"), {{"name", "a b"}, {"odd", "&=+%"}, {"nut", "\xC3\xA9"}, {"empty", ""}},
                             [&](const HttpReply& r) { reply = r; }, options);
    ASSERT_TRUE(await(reply));
    EXPECT_TRUE(reply->ok());
    // A space becomes %20 and not a plus sign, the two bytes of the UTF-8 letter are encoded one
    // by one, and an empty field keeps its name and equals sign.
    EXPECT_EQ(reply->body, "application/x-www-form-urlencoded|42|name=a%20b&odd=%26%3D%2B%25&nut=%C3%A9&empty=");
}

TEST_F(Http, EachRequestEndsInOneReplyOnALaterTurn) {
    struct Case {
        const char* why;
        std::string path;
        platform::HttpRequestOptions options;
        bool answered;
        long status;
    };
    platform::HttpRequestOptions noRedirects, small;
    noRedirects.maxRedirects = 0;
    small.maxBodyBytes = 1000;
    // A 404 still counts as answered, but 4096 bytes against a limit of 1000 do not, although the
    // server did respond. A path that starts with a colon brings its own port in place of the
    // server's.
    const Case cases[] = {
        {"a redirect followed", "/moved", {}, true, 404},
        {"a redirect refused", "/moved", noRedirects, true, 302},
        {"an answer too large", "/large", small, false, 0},
        {"a status that is no success", "/missing", {}, true, 404},
        {"nobody listening", ":0/refused", {}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int calls = 0;
        std::optional<HttpReply> reply;
        const std::string url = c.path.front() == ':' ? "http://127.0.0.1" + c.path : loopback.at(c.path);
        auto request = http.get(url, [&](const HttpReply& r) { ++calls, reply = r; }, c.options);
        EXPECT_TRUE(request.pending());
        EXPECT_FALSE(reply);                  // whatever the network did, never inside the call
        ASSERT_TRUE(await(reply));
        EXPECT_EQ(reply->answered, c.answered) << reply->failure;
        if (c.answered) {
            EXPECT_EQ(reply->status, c.status);
        }
        EXPECT_FALSE(request.pending());
        // One more turn, so that a second reply still in the queue would show up in the count.
        completions.drain();
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(Http, ACancelledRequestGetsNoReplyAndSettleWaitsOnlyAsLongAsItIsTold) {
    int calls = 0;
    auto cancelled = http.get(loopback.at("/slow"), [&](const HttpReply&) { ++calls; });
    EXPECT_FALSE(http.settle(50ms));          // under way longer than that
    cancelled.cancel();
    EXPECT_FALSE(cancelled.pending());
    EXPECT_TRUE(http.settle(2s));             // the transfer still ran to its end
    // The transfer is over by now, so a reply that had slipped past cancel() would be delivered
    // here.
    completions.drain();
    EXPECT_EQ(calls, 0);

    std::optional<HttpReply> reply;
    auto kept = http.get(loopback.at("/slow"), [&](const HttpReply& r) { reply = r; });
    // Moving the handle while the transfer runs must neither cancel the request nor lose its
    // callback.
    platform::HttpRequest moved = std::move(kept);
    EXPECT_TRUE(http.settle(2s));
    completions.drain();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "late");
}
