// NetworkMonitor: tells whether an address can be reached, first soon after start() and again
// whenever that changes, until stop(). Reports arrive on the main thread on later turns of the loop.
// Until the game has an HTTP client, OfflineNetworkMonitor reports every address unreachable.
#pragma once
#include "platform/CompletionQueue.h"

#include <functional>
#include <string>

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
