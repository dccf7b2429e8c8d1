// GraphFacebookClient: the real Facebook client, over platform::Http, talking to the Graph and
// device-login addresses of the settings. The desktop's web-view sign-in is the device login:
// the client asks for a code, shows it in the WebView and polls at the server's interval until
// the player approves, refuses or the code expires. The session kept between runs lives in the
// credential store. Main owns one for the life of the application; main thread only (checked).
#pragma once
#include "online/FacebookClient.h"
#include "platform/CompletionQueue.h"
#include "platform/Http.h"
#include "platform/Timers.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>

namespace platform {
struct Services;
}

namespace online {

class GraphFacebookClient final : public FacebookClient {
public:
    static constexpr int maxFriendPages = 10;
    static constexpr long maxPictureRedirects = 3;
    // A friend's picture is asked for at 56 px; one that declares more than this a side is refused.
    static constexpr int maxPictureSide = 1024;
    static constexpr std::size_t maxGraphBytes = 1 << 20;     // a Graph answer or a picture
    static constexpr int slowDownSeconds = 5;                   // added to the interval on "slow down"

    explicit GraphFacebookClient(platform::Services& services);
    ~GraphFacebookClient() override;

    std::optional<FacebookSession> session() const override { return current; }
    void initialise(const std::string& appId, const std::string& token, std::function<void(bool)> answer) override;
    bool loginWithWebView(WebView& view, const std::vector<std::string>& permissions,
                          std::function<void(bool)> answer) override;
    void cancelLogin() override;
    void request(const std::string& path, const Fields& parameters, std::function<void(GraphResult)> answer) override;
    void friends(const std::string& uid, std::function<void(std::optional<platform::Records>)> answer) override;
    void picture(const std::string& id, std::function<void(platform::ImagePtr)> answer) override;
    void post(const std::string& path, const Fields& fields, std::function<void(bool)> done) override;
    void setKeepSession(bool keep) override { keepSession = keep; }
    void logout(std::function<void()> done, const std::string& returnAddress) override;

    // The interval the device login polls at now, in seconds (grows on "slow down").
    int pollInterval() const { return login ? login->interval : 0; }

private:
    struct DeviceLogin {
        WebView* view = nullptr;
        std::function<void(bool)> answer;
        std::string code;
        int interval = 5;
        platform::Micros deadline = 0;       // on the game clock
        platform::ScopedTimer poll;
    };

    using ReplyHandler = std::function<void(const platform::HttpReply&)>;
    void get(const std::string& url, const std::string& token, platform::HttpRequestOptions options, ReplyHandler onReply);
    void postForm(const std::string& url, const platform::HttpFields& fields, const std::string& token, ReplyHandler onReply);
    void track(std::uint64_t id, platform::HttpRequest request);
    ReplyHandler finishing(std::uint64_t id, ReplyHandler onReply);
    void failLater(ReplyHandler onReply);
    void decodeLater(std::string bytes, std::function<void(platform::ImagePtr)> answer);
    // Asks "/me" with a token; `done` gets the user id, or nothing when the token is refused.
    void whoIs(const std::string& token, std::function<void(std::optional<std::string>)> done);
    std::optional<std::string> graphUrl(const std::string& path, const Fields& parameters) const;
    std::string clientToken() const;

    void schedulePoll();
    void pollStatus();
    void endLogin(bool success);
    void friendsPage(const std::string& url, int page, std::shared_ptr<platform::Records> found,
                     std::function<void(std::optional<platform::Records>)> answer);

    platform::Services& services;
    std::optional<FacebookSession> current;
    std::unique_ptr<DeviceLogin> login;
    bool keepSession = true;
    std::uint64_t nextRequest = 1;
    std::map<std::uint64_t, platform::HttpRequest> pending;   // dropped with the client
    std::vector<std::future<void>> decoding;                  // pictures decoded off the main thread; waited for with the client
    platform::Lifeline alive;                                 // every answer checks it first: none runs once the client is gone
};

// The Graph JSON answer in a reply, or nothing (no answer, error status, error object, not an object).
FacebookClient::GraphResult graphResult(const platform::HttpReply& reply);

} // namespace online
