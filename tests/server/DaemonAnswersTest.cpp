// quillaby-scores as a real process, sent requests that the HTTP library answers or ends by itself
// before the service's handler sees them: each is answered once (but for the two whose header
// block the library writes twice), counted in requests_total and written to the access log like
// any other.
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using servertest::ServiceProcess;
using servertest::TempDir;
using servertest::formType;
using servertest::getPath;
using servertest::linesOf;
using servertest::subPath;

// Sends request on a connection of its own and returns all the service sends back until it
// closes the connection (or 3 s pass).
std::string exchange(int port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        // The service may answer and close before the whole request is sent.
        (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) break;
            char buffer[4096];
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    return answer;
}

// The requests answered with status, over every endpoint, as the metrics page counts them.
long countedWith(const ServiceProcess& service, int status) {
    const auto page = service.client().Get("/metrics");
    if (!page || page->status != 200) return -1;
    const std::string label = "status=\"" + std::to_string(status) + "\"}";
    long total = 0;
    for (const auto& line : linesOf(page->body)) {
        if (!line.starts_with("quillaby_scores_requests_total{")) continue;
        const auto end = line.find('}');
        if (line.compare(end + 1 - label.size(), label.size(), label) == 0) total += std::stol(line.substr(end + 1));
    }
    return total;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(DaemonAnswers, AnswersCountsAndLogsWhatTheLibraryRefuses) {
    TempDir dir;
    ServiceProcess service({"--db", "sqlite:" + dir.file("scores.sqlite"), "--trust-uids"});
    const std::string body = "uid=7&nut=1&lvl=1&val=5";
    const auto post = [&](const std::string& headers, const std::string& content) {
        return std::string("POST ") + subPath + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + formType + "\r\n" + headers +
               "\r\n" + content;
    };
    const auto get = [](const std::string& target, const std::string& headers) {
        return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n";
    };
    char chunkSize[16];
    std::snprintf(chunkSize, sizeof chunkSize, "%zx", body.size());
    std::string parameters;
    for (int i = 0; i < 3000; ++i) parameters += (i ? "&p" : "p") + std::to_string(i) + "=1";
    std::string manyHeaders;
    for (int i = 0; i < 400; ++i) manyHeaders += "X-Filler-" + std::to_string(i) + ": " + std::string(100, 'v') + "\r\n";
    const std::string length = std::to_string(body.size());

    struct Case {
        const char* name;
        std::string request;
        int status;
        std::string logged;   // the access log line's request part
        // The library writes its header block for these twice (it queues its answer while
        // reading the headers, then goes on as if it had not): the client sees one 400 whose
        // body holds the second block. Nothing runs in between that the service could hook.
        bool writtenTwice = false;
    };
    const std::string library = std::string("\"- ") + getPath + "\"";
    const Case cases[] = {
        {"a signed length", post("Content-Length: +" + length + "\r\n", body), 400,
         std::string("\"- ") + subPath + "\"", true},
        {"a list of lengths", post("Content-Length: " + length + ", " + length + "\r\n", body), 400,
         std::string("\"- ") + subPath + "\"", true},
        // The chunk's size line must be whole in the connection's memory; past it the library
        // answers 500 of its own accord.
        {"a chunk extension longer than the connection's memory",
         post("Transfer-Encoding: chunked\r\n",
              chunkSize + (";" + std::string(40'000, 'e') + "\r\n" + body + "\r\n0\r\n\r\n")),
         500, std::string("\"POST ") + subPath + "\""},
        {"3,000 query parameters", get(getPath + ("?" + parameters), ""), 414, std::string("\"GET ") + getPath + "\""},
        {"a NUL in a header name", get(getPath, std::string("X-Na\0me: 1\r\n", 12)), 400, library},
        {"a request line longer than the connection's memory", get(getPath + ("?q=" + std::string(40'000, 'a')), ""), 414,
         "- \"- -\""},
        {"headers larger than the connection's memory", get(getPath, manyHeaders), 431, library},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = countedWith(service, c.status);
        const std::size_t linesBefore = linesOf(service.accessLog()).size();
        const std::string answer = exchange(service.port(), c.request);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << answer.substr(0, 200);
        if (!c.writtenTwice) {
            EXPECT_EQ(countOf(answer, "HTTP/1.1 "), 1u) << answer.substr(0, 400);
        }
        // The log's writer flushes at least twice a second; the count comes before the line.
        std::vector<std::string> lines;
        for (int i = 0; i < 40 && (lines = linesOf(service.accessLog())).size() == linesBefore; ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(countedWith(service, c.status), before + 1);
        EXPECT_EQ(lines.size(), linesBefore + 1);
        if (lines.size() > linesBefore) {
            EXPECT_NE(lines.back().find(c.logged + " " + std::to_string(c.status) + " "), std::string::npos) << lines.back();
        }
    }
}

} // namespace
