// FakeGraph: the stand-in for Facebook's Graph on a loopback port, answering "/me" for the
// tokens it was given, as the real one does: {"id": "..."} or a 400 with an OAuth error.
#pragma once
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace servertest {

class FakeGraph {
public:
    FakeGraph();
    ~FakeGraph();

    void addToken(const std::string& token, const std::string& uid);
    void setFailing(bool failing);                        // answers every request with a 500
    void setDelay(std::chrono::milliseconds delay);
    int meRequests() const { return requests; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port); }

private:
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::map<std::string, std::string> uidByToken;
    bool failing = false;
    std::chrono::milliseconds delay{0};
    std::atomic<int> requests{0};
};

} // namespace servertest
