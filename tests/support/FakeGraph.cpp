/*
 * Answers "/me" from a table of tokens on a background thread, while the test's own thread fills
 * the table and switches faults on. The constructor registers the route, binds a free port and
 * only then starts the thread; the destructor stops the server before joining it. The mutex covers
 * the table, the failure flag and the delay.
 */
#include "support/FakeGraph.h"

namespace servertest {

FakeGraph::FakeGraph() {
    server.Get("/me", [this](const httplib::Request& request, httplib::Response& response) {
        ++requests;
        std::string token;
        const std::string header = request.get_header_value("Authorization");
        // The header wins over the access_token parameter. "Bearer " is seven characters, so
        // substr(7) leaves just the token.
        if (header.starts_with("Bearer ")) token = header.substr(7);
        else if (request.has_param("access_token")) token = request.get_param_value("access_token");
        std::chrono::milliseconds wait;
        std::string uid;
        bool fail;
        {
            // Everything the answer depends on is copied under the lock, and the wait comes after
            // its release, so a slow answer does not hold up addToken or the setters.
            std::lock_guard lock(mutex);
            wait = delay;
            fail = failing;
            const auto found = uidByToken.find(token);
            if (found != uidByToken.end()) uid = found->second;
        }
        std::this_thread::sleep_for(wait);
        if (fail) {
            response.status = 500;
            response.set_content(R"({"error":{"message":"An unknown error occurred","code":1}})", "application/json");
        } else if (uid.empty()) {
            response.status = 400;
            response.set_content(R"({"error":{"message":"Invalid OAuth access token.","type":"OAuthException","code":190}})",
                                 "application/json");
        } else {
            response.set_content(R"({"id":")" + uid + R"("})", "application/json");
        }
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
}

FakeGraph::~FakeGraph() {
    server.stop();
    thread.join();
}

void FakeGraph::addToken(const std::string& token, const std::string& uid) {
    std::lock_guard lock(mutex);
    uidByToken[token] = uid;
}

void FakeGraph::setFailing(bool value) {
    std::lock_guard lock(mutex);
    failing = value;
}

void FakeGraph::setDelay(std::chrono::milliseconds value) {
    std::lock_guard lock(mutex);
    delay = value;
}

} // namespace servertest
