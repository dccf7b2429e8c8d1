// HttpFront: carries ScoreService over HTTP/1.1 with libmicrohttpd: a pool of event-loop
// threads (epoll), bodies capped at 64 KiB. Chosen over cpp-httplib by measurement (bench/server).
// Against slow or many clients: a request's headers and body must arrive within a time-out
// (a byte now and then does not extend it), an address holds a bounded number of connections,
// and the connection limit follows the file limit.
// A request begins at its request line, so that one the library answers by itself (a malformed
// header, headers too large) is counted and logged like the rest; the library is never given the
// query to split, and a query of more than 256 parameters is refused with 414.
#pragma once
#include "platform/Guarded.h"

#include <atomic>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

struct MHD_Daemon;

namespace server {

class AccessLog;
class ScoreService;
class WebRoot;

class HttpFront {
public:
    struct Options {
        std::string listen = "127.0.0.1:8080";     // HOST:PORT; port 0 picks a free one
        int threads = 4;
        // A connection's first request must have arrived whole within requestTimeout of the
        // connect; each later one within idleTimeout of the answer before it.
        std::chrono::seconds requestTimeout{10};
        std::chrono::seconds idleTimeout{30};
        unsigned connectionsPerAddress = 128;
        unsigned maxConnections = 0;               // 0: what the file limit leaves room for
        const WebRoot* webRoot = nullptr;          // the web build beside the API; borrowed, may be nullptr
        // Addresses of proxies in front (a load balancer): a request from one of them names its
        // client by X-Forwarded-For, read from the right past every address listed here. From
        // anyone else the header is ignored, as a client could write anything into it.
        std::vector<std::string> trustedProxies = {};
        bool logProbes = false;                    // also log /healthz, /readyz and /metrics
    };
    // Starts serving at once. log may be nullptr. Throws std::runtime_error with a one-line reason.
    HttpFront(const ScoreService& service, AccessLog* log, Options options);
    ~HttpFront();                                 // drains for no longer than the store needs
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    std::uint16_t port() const;
    // Stops accepting connections and answers further requests on open ones with 503 and
    // "Connection: close"; waits until the requests under way are answered (at most limit),
    // and always for those the store or the token check still has, then stops.
    // atDeadline runs once limit has passed or nothing is left under way, before the front stops.
    void drain(std::chrono::milliseconds limit, const std::function<void()>& atDeadline = {});

    struct Exchange;                              // one request on its way through the front
    struct Watch;                                 // one connection's time-out

private:
    const ScoreService& service;
    AccessLog* log;
    Options options;
    MHD_Daemon* daemon = nullptr;
    int quiesced = -1;   // the listening socket drain() took back from the daemon; -1 when none
    void stop();
    void watchLoop();

    std::atomic<int> inFlight{0};         // requests begun and not yet completed
    // Requests handed to the service and not yet answered by it; while there are any, a
    // connection may be suspended and the daemon must not stop.
    std::atomic<int> outstanding{0};
    std::atomic<bool> draining{false};

    platform::Mutex watchMutex;
    std::condition_variable watchWake;
    std::unordered_set<Watch*> watches QUILLABY_GUARDED_BY(watchMutex);
    bool watchStopping QUILLABY_GUARDED_BY(watchMutex) = false;
    std::thread watcher;

    friend struct FrontCallbacks;
};

} // namespace server
