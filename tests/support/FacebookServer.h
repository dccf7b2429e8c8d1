// FacebookServer: the stand-in for Facebook on a loopback port (127.0.0.1, a free port), as the
// game and the score service speak to it: device login with an HTML approval page, the Graph
// "/me", a user's friends (in pages), a friend's row, pictures (behind a redirect) and the feed.
// Every Graph request must carry its token in an "Authorization: Bearer" header. Modes make it
// refuse, expire, slow down, fail with 500, answer slowly or stop accepting a token; overrides
// replace one path's answer with any status and body, for the tests of bad replies. It is the
// one fake Graph of the tests: the game's, and the score service's token check's.
// Safe from any thread; it stops when destroyed.
#pragma once
#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {
struct Settings;
}

namespace testsupport {

class FacebookServer {
public:
    static constexpr const char* version = "/v19.0";

    struct User {
        std::string id;
        std::string name;
        std::string firstName;
        std::vector<std::string> friends;   // ids of friends who use the game
    };

    // How the pending device login ends when polled, without the approval page.
    enum class LoginOutcome { Pending, Approve, Refuse, Expire };

    struct Request {
        std::string method;
        std::string path;                   // with the query, as it arrived
        std::string authorization;          // the Authorization header, if any
        std::string body;
    };

    FacebookServer();
    ~FacebookServer();
    FacebookServer(const FacebookServer&) = delete;
    FacebookServer& operator=(const FacebookServer&) = delete;

    std::string address() const { return "http://127.0.0.1:" + std::to_string(port); }
    // The settings' Graph, picture and device-login addresses (with the version path).
    std::string graphAddress() const { return address() + version; }
    std::string homeAddress() const { return address() + "/"; }

    void addUser(const User& user);
    // The token a device login approved for this user; also usable directly.
    std::string tokenFor(const std::string& userId);
    // The user a device login signs in as (the first one added, unless set).
    void setLoginUser(const std::string& userId);
    // A token no longer accepted: Graph requests with it answer 401 with code 190.
    void revokeToken(const std::string& token);
    // Accepts token as userId's (a user of that id alone unless one was added), as a token the
    // player brought from elsewhere.
    void acceptToken(const std::string& token, const std::string& userId);

    // Device login. The code answered by /device/login lives `codeLifetime` seconds and is polled
    // every `interval`; `expiresIn` is what an approved token's answer carries (nothing: left out).
    void setLoginOutcome(LoginOutcome outcome);
    void setSlowDowns(int count);            // the next polls answer "slow down"
    void setCodeTiming(int intervalSeconds, int codeLifetimeSeconds);
    void setTokenLifetime(std::optional<int> expiresInSeconds);
    void setFriendsPageSize(int size);

    // Faults for every route but the approval page.
    void setFailing(bool failing);           // 500 with an error body
    void setDelay(std::chrono::milliseconds delay);
    // Answers every request whose path (without the query) equals `path` with this status and
    // body; status 302 makes `body` the Location.
    void overrideReply(const std::string& path, int status, std::string body, std::string type = "application/json");
    void clearOverride(const std::string& path);

    // What the page shows and what was asked, for the tests.
    std::string pendingUserCode();
    std::vector<Request> requests();
    // How many requests asked for the Graph's route (e.g. "/me"), whatever their query.
    int graphRequests(const std::string& route);
    std::vector<std::map<std::string, std::string>> feedPosts();
    int pollCount();

private:
    struct DeviceCode {
        std::string code;
        std::string userCode;
        std::chrono::steady_clock::time_point expires;
        LoginOutcome outcome = LoginOutcome::Pending;
        std::string userId;                  // who approved
    };

    void routes();
    bool authorised(const httplib::Request& request, httplib::Response& response, std::string& userId);
    std::string pngFile() const;

    httplib::Server server;
    std::thread thread;
    int port = 0;

    std::mutex mutex;                        // guards everything below
    std::map<std::string, User> users;
    std::map<std::string, std::string> userByToken;
    std::string loginUser;
    std::vector<DeviceCode> codes;
    LoginOutcome defaultOutcome = LoginOutcome::Pending;
    int slowDowns = 0;
    int interval = 1;
    int codeLifetime = 600;
    std::optional<int> tokenLifetime = 5183944;
    int friendsPageSize = 2;
    bool failing = false;
    std::chrono::milliseconds delay{0};
    struct Override {
        int status;
        std::string body;
        std::string type;
    };
    std::map<std::string, Override> overrides;
    std::vector<Request> seen;
    std::vector<std::map<std::string, std::string>> posts;
    int polls = 0;
    int nextId = 1;
};

// The headless tests' settings (every other address unreachable) pointed at this server
// (support/FacebookSettings.cpp, with the platform's harnesses).
platform::Settings settingsFor(const FacebookServer& facebook);

} // namespace testsupport
