// FacebookClient: what the screens ask of Facebook: whether a session exists, signing out, and
// posting to the player's feed. The sign-in screen brings the real client; until the player can
// sign in, OfflineFacebookClient stands in: it never has a session and answers every request with
// a failure on a later turn of the loop, as a real client would.
#pragma once
#include "platform/CompletionQueue.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace online {

class FacebookClient {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    virtual ~FacebookClient() = default;
    virtual bool hasSession() const = 0;
    // Initialises the client with the application id and, where there is one, a stored token;
    // `answer` gets whether a login exists afterwards.
    virtual void initialise(const std::string& appId, const std::string& token, std::function<void(bool)> answer) = 0;
    // Starts the web-view sign-in; false when it cannot start. `answer` gets whether it succeeded.
    virtual bool loginWithWebView(std::function<void(bool)> answer) = 0;
    // Stops the client keeping the session for the next run.
    virtual void setKeepSession(bool keep) = 0;
    // Signs out; `done` runs on a later turn whatever the outcome.
    virtual void logout(std::function<void()> done, const std::string& returnAddress) = 0;
    // A Graph post (the feed); `done` gets true for a result, false for a failure.
    virtual void post(const std::string& path, const Fields& fields, std::function<void(bool)> done) = 0;
};

class OfflineFacebookClient final : public FacebookClient {
public:
    explicit OfflineFacebookClient(platform::CompletionQueue& completions) : completions(completions) {}

    bool hasSession() const override { return false; }
    void initialise(const std::string&, const std::string&, std::function<void(bool)> answer) override {
        completions.post([answer = std::move(answer)] { answer(false); });
    }
    bool loginWithWebView(std::function<void(bool)>) override { return false; }
    void setKeepSession(bool) override {}
    void logout(std::function<void()> done, const std::string&) override { completions.post(std::move(done)); }
    void post(const std::string&, const Fields&, std::function<void(bool)> done) override {
        completions.post([done = std::move(done)] { done(false); });
    }

private:
    platform::CompletionQueue& completions;
};

} // namespace online
