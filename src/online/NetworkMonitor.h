// NetworkMonitor: tells whether an address can be reached, first soon after start() and again
// whenever that changes, until stop(). Reports arrive on the main thread on later turns of the loop.
// HeadRequestMonitor asks by a HEAD request: any HTTP answer means reachable. Without an HTTP
// client, OfflineNetworkMonitor reports every address unreachable.
#pragma once
#include "platform/CompletionQueue.h"
#include "platform/Http.h"

#include <chrono>

#include <functional>
#include <string>

namespace online {

class NetworkMonitor {
public:
    virtual ~NetworkMonitor() = default;
    virtual void start(const std::string& address, std::function<void(bool reachable)> report) = 0;
    virtual void stop() = 0;   // no report arrives after this
};

class OfflineNetworkMonitor final : public NetworkMonitor {
public:
    explicit OfflineNetworkMonitor(platform::CompletionQueue& completions) : completions(completions) {}

    void start(const std::string&, std::function<void(bool)> report) override {
        completions.post(alive.bind(std::function<void()>([report = std::move(report)] { report(false); })));
    }
    void stop() override { alive.reset(); }

private:
    platform::CompletionQueue& completions;
    platform::Lifeline alive;
};

class HeadRequestMonitor final : public NetworkMonitor {
public:
    static constexpr std::chrono::milliseconds timeout{5000};

    explicit HeadRequestMonitor(platform::Http& http) : http(http) {}

    void start(const std::string& address, std::function<void(bool)> report) override {
        platform::HttpRequestOptions options;
        options.timeout = timeout;
        request = http.head(address, [report = std::move(report)](const platform::HttpReply& reply) {
            report(reply.answered);
        }, options);
    }
    void stop() override { request.cancel(); }

private:
    platform::Http& http;
    platform::HttpRequest request;
};

} // namespace online
