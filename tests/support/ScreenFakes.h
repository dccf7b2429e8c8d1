// Stand-ins for the screen tests: a scripted play in place of Game (so that a test decides when a
// level is won or lost and with which score), a Facebook client with a session (Facebook cannot be
// reached from here), and a network monitor whose reports the test writes.
#pragma once
#include "online/FacebookClient.h"
#include "online/NetworkMonitor.h"
#include "play/Score.h"
#include "views/HostedGame.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// What the scripted plays of one test were asked to do, in order.
struct PlayLog {
    struct Made {
        views::GameRequest request;
        std::vector<std::string> calls;   // "pause", "resume", "reset", "finishDestroy", "menuDestroy"
        bool destroyed = false;           // the object itself has gone
    };
    std::vector<Made> made;
    // The outcome the live play reports on its next update.
    std::optional<play::Score> winNext;
    bool loseNext = false;
    // What the plays made from now on say they recorded (nullopt: nothing, as a stand-in).
    std::optional<play::Replay> recording;

    Made& last() { return made.back(); }
};

// Installs scripted plays as the game screen's GameMaker; the log lives as long as the test needs.
views::GameMaker scriptedPlays(std::shared_ptr<PlayLog> log);

class FakeFacebook final : public online::FacebookClient {
public:
    bool signedIn = false;
    std::vector<Fields> posts;
    std::function<void(bool)> pendingPost;   // answer it with true (posted) or false
    int logouts = 0;
    std::function<void()> pendingLogout;
    bool keepSession = true;

    std::optional<online::FacebookSession> session() const override {
        if (!signedIn) return std::nullopt;
        return online::FacebookSession{"fake-token", 0, "100001"};
    }
    void initialise(const std::string&, const std::string&, std::function<void(bool)> answer) override {
        answer(signedIn);
    }
    bool loginWithWebView(online::WebView&, const std::vector<std::string>&, std::function<void(bool)>) override {
        return false;
    }
    void cancelLogin() override {}
    void request(const std::string&, const Fields&, std::function<void(GraphResult)> answer) override {
        answer(std::nullopt);
    }
    void friends(const std::string&, std::function<void(std::optional<platform::Records>)> answer) override {
        answer(std::nullopt);
    }
    void picture(const std::string&, std::function<void(platform::ImagePtr)> answer) override { answer(nullptr); }
    void setKeepSession(bool keep) override { keepSession = keep; }
    void logout(std::function<void()> done, const std::string&) override {
        ++logouts;
        pendingLogout = std::move(done);
    }
    void post(const std::string& path, const Fields& fields, std::function<void(bool)> done) override {
        if (path == "/feed") posts.push_back(fields);
        pendingPost = std::move(done);
    }
};

// Reports what the test queued, one report a turn through the completion queue, until stopped.
class ScriptedMonitor final : public online::NetworkMonitor {
public:
    ScriptedMonitor(platform::CompletionQueue& completions, std::vector<bool> reports)
        : completions(completions), reports(std::move(reports)) {}

    void start(const std::string& address, std::function<void(bool)> report) override;
    void stop() override {
        stopped = true;
        alive.reset();
    }

private:
    void next(std::size_t index, std::function<void(bool)> report);

    platform::CompletionQueue& completions;
    std::vector<bool> reports;
    platform::Lifeline alive;
    bool stopped = false;
};

} // namespace testsupport
