// FacebookClient: what the screens ask of Facebook: initialising with or without a stored token,
// the sign-in through a web view, the current session, Graph requests, the friends who use the
// game, pictures, feed posts and signing out. GraphFacebookClient is the real one; tests bring
// their own. Main thread only (GraphFacebookClient checks it). Every answer arrives on a later
// turn of the loop, never inside the call that asked; a requester that may be gone by then binds
// its answer to its own Lifeline.
#pragma once
#include "platform/Graphics.h"
#include "platform/LocalStore.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace online {

struct FacebookSession {
    std::string accessToken;             // never logged, shown or put into an address
    std::int64_t expiresEpochMs = 0;     // 0: Facebook gave the token no lifetime
    std::string userId;                  // decimal text, as Facebook gives it
};

// The full-stage panel that stands for the sign-in web view on a desktop: it shows the device
// login's code and address (with a QR code of it) and offers to open the address in the browser.
// The screen that made it owns it and ends the sign-in (cancelLogin) when the player cancels.
class WebView {
public:
    virtual ~WebView() = default;
    virtual void showCode(const std::string& userCode, const std::string& verificationAddress) = 0;
};

class FacebookClient {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // A Graph answer: a JSON object, or nothing when the request failed in any way (no answer, an
    // error status, an error object, or a body that is not a JSON object).
    using GraphResult = std::optional<nlohmann::json>;

    virtual ~FacebookClient() = default;

    virtual std::optional<FacebookSession> session() const = 0;
    bool hasSession() const { return session().has_value(); }

    // With a token: the session is that token, once Facebook accepts it. Without: the session
    // kept from an earlier sign-in, if there is one and Facebook still accepts it. `answer` gets
    // whether a login exists afterwards.
    virtual void initialise(const std::string& appId, const std::string& token, std::function<void(bool)> answer) = 0;
    // Starts the web-view sign-in, shown in `view` (borrowed until the sign-in ends or is
    // cancelled). False when it cannot start; else `answer` gets whether it succeeded.
    virtual bool loginWithWebView(WebView& view, const std::vector<std::string>& permissions,
                                  std::function<void(bool)> answer) = 0;
    // Ends a sign-in under way without an answer.
    virtual void cancelLogin() = 0;

    // GET of a Graph path ("/me", "/1234") with parameters, with the session's token.
    virtual void request(const std::string& path, const Fields& parameters, std::function<void(GraphResult)> answer) = 0;
    // The friends of `uid` who use the game, as records with the member "uid"; nothing on failure.
    virtual void friends(const std::string& uid, std::function<void(std::optional<platform::Records>)> answer) = 0;
    // The Graph picture of a user, decoded; nullptr when it cannot be had.
    virtual void picture(const std::string& id, std::function<void(platform::ImagePtr)> answer) = 0;
    // A Graph post ("/feed" is the player's feed); `done` gets true for a result, false for a failure.
    virtual void post(const std::string& path, const Fields& fields, std::function<void(bool)> done) = 0;

    // false: the session is not kept for the next run.
    virtual void setKeepSession(bool keep) = 0;
    // Forgets the session and the kept token; asks nothing of Facebook. `done` runs on a later
    // turn whatever the outcome.
    virtual void logout(std::function<void()> done, const std::string& returnAddress) = 0;
};

// Whether a text is a non-empty run of decimal digits: the only user ids put into a Graph path.
bool isDecimalId(const std::string& text);

// The variables an address carries in its query and its fragment ("a://b?x=1#y=2" gives x and
// y), percent-decoded; a name given twice keeps its first value.
std::map<std::string, std::string> addressVariables(const std::string& address);

} // namespace online
