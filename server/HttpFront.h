// HttpFront: carries ScoreService over HTTP/1.1 with libmicrohttpd: a pool of event-loop
// threads (epoll), bodies capped at 64 KiB, idle connections closed after a time-out.
// Chosen over cpp-httplib by measurement (bench/server).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

struct MHD_Daemon;

namespace server {

class AccessLog;
class ScoreService;

class HttpFront {
public:
    struct Options {
        std::string listen = "127.0.0.1:8080";     // HOST:PORT; port 0 picks a free one
        int threads = 4;
        std::chrono::seconds idleTimeout{30};
    };
    // Starts serving at once. log may be nullptr. Throws std::runtime_error with a one-line reason.
    HttpFront(const ScoreService& service, AccessLog* log, Options options);
    ~HttpFront();                                 // stops at once
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    std::uint16_t port() const;
    // Stops accepting connections, waits until the requests under way are answered (at most
    // limit), then stops.
    void drain(std::chrono::milliseconds limit);

    struct Exchange;                              // one request on its way through the front

private:
    const ScoreService& service;
    AccessLog* log;
    MHD_Daemon* daemon = nullptr;
    void stop();

    std::atomic<int> inFlight{0};         // requests begun and not yet completed
    std::atomic<int> suspendedCount{0};   // connections waiting for the store

    friend struct FrontCallbacks;
};

} // namespace server
