/*
 * Talks to Facebook's Graph over HTTP: it signs the player in with a device code, keeps the
 * current session and fetches friends, pictures and posts. Requests pass through get or postForm,
 * which check the token, cap the reply size and wrap the handler so that it does nothing once the
 * client is gone. A sign-in runs from loginWithWebView through schedulePoll and pollStatus, which
 * repeat until a token arrives, and then whoIs, which finds the token's owner; endLogin reports
 * the outcome. The sign-in's state lives in login, and an empty login means none is under way.
 */
#include "online/GraphFacebookClient.h"

#include "platform/Contract.h"
#include "platform/Services.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace online {
namespace {

// The two error subcodes on which pollStatus goes on polling: the first keeps the interval, the
// second lengthens it. An error with another subcode, or with none, ends the sign-in.
constexpr int waitingSubcode = 1349174;
constexpr int slowDownSubcode = 1349172;

// Lets callers append a path that starts with a slash without doubling it: "a//" becomes "a", and
// "a" stays as it is.
std::string withoutTrailingSlash(std::string address) {
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address;
}

// Paths and parameter values are built by the game from fixed words and checked ids; anything
// else is refused rather than escaped, so nothing from outside can reshape an address.
bool safeWord(const std::string& text, bool slashes) {
    // The parameter is unsigned char because std::isalnum is undefined for negative values, which
    // a plain char can hold. An empty text passes, since there is no character to refuse.
    return std::all_of(text.begin(), text.end(), [slashes](unsigned char c) {
        return std::isalnum(c) || c == ',' || c == '_' || c == '.' || c == '-' || (slashes && c == '/');
    });
}

// An access token goes into a header: only the characters of a bearer token (RFC 6750's
// b64token), so that nothing from the login's answer can end the header and start another.
bool safeToken(const std::string& token) {
    constexpr std::size_t longestToken = 4096;
    // For "ab==" last is 1, so only "ab" is checked. For "a=b" last is 2, so the "=" in the middle
    // is checked too and refused. An empty text, or one of "=" alone, has no such position and is
    // refused; pollStatus relies on that when an answer carries no token.
    const auto last = token.find_last_not_of('=');   // "=" only as padding at the end
    if (token.size() > longestToken || last == std::string::npos) return false;
    return std::all_of(token.begin(), token.begin() + std::ptrdiff_t(last + 1), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
    });
}

// The device login's user code is a few letters and digits (a dash at most) for the player to
// type; its address is a short web address that the panel shows, encodes and opens.
bool plausibleUserCode(const std::string& code) {
    return !code.empty() && code.size() <= 16 &&
           std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

bool plausibleAddress(const std::string& address) {
    const bool web = address.starts_with("https://") || address.starts_with("http://");
    // The range leaves out spaces, control characters and everything beyond ASCII.
    return web && address.size() <= 200 &&
           std::all_of(address.begin(), address.end(), [](unsigned char c) { return c > 0x20 && c < 0x7F; });
}

// Accepts a JSON number or a string of digits: 5.9 gives 5 and "600" gives 600. Negative numbers
// pass, so callers check or clamp the range themselves.
std::optional<int> wholeNumber(const nlohmann::json& value) {
    if (value.is_number()) {
        const double number = value.get<double>();
        // Must come before the cast: converting a double that does not fit an int is undefined
        // behaviour.
        if (!std::isfinite(number) || std::abs(number) > 1e9) return std::nullopt;
        return int(number);
    }
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        // Nine digits make at most 999999999, which fits a 32-bit int, so std::stoi cannot throw
        // here.
        if (!isDecimalId(text) || text.size() > 9) return std::nullopt;
        return std::stoi(text);
    }
    return std::nullopt;
}

// A missing member and one that is not a string both read as empty, so callers need only one test.
std::string stringMember(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

bool isDecimalId(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

std::map<std::string, std::string> addressVariables(const std::string& address) {
    std::map<std::string, std::string> variables;
    const auto start = address.find_first_of("?#");
    if (start == std::string::npos) return variables;
    std::size_t at = start + 1;
    while (at <= address.size()) {
        const std::size_t end = std::min(address.find_first_of("&#", at), address.size());
        const std::string pair = address.substr(at, end - at);
        const auto equals = pair.find('=');
        std::string name = pair.substr(0, equals);
        std::string value = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
        // Must happen before percent-decoding, so that an encoded plus survives: "a+b%2Bc" becomes
        // "a b+c".
        std::replace(value.begin(), value.end(), '+', ' ');
        auto decodedName = platform::Http::percentDecode(name);
        auto decodedValue = platform::Http::percentDecode(value);
        // A pair without a name, or with a broken percent code, is skipped and the rest is still
        // read. emplace leaves an existing entry alone, which is why the first value of a repeated
        // name stays.
        if (!name.empty() && decodedName && decodedValue) variables.emplace(*decodedName, *decodedValue);
        at = end + 1;
    }
    return variables;
}

// Turns each kind of failure into nothing, so handlers test a single condition. With exceptions
// off, a broken body comes back as a discarded value; an object with a member "error" fails even
// under a good status.
FacebookClient::GraphResult graphResult(const platform::HttpReply& reply) {
    if (!reply.ok()) return std::nullopt;
    auto json = nlohmann::json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object() || json.contains("error")) return std::nullopt;
    return json;
}

GraphFacebookClient::GraphFacebookClient(platform::Services& platformServices) : services(platformServices) {
    QUILLABY_EXPECT_MAIN_THREAD();
}

GraphFacebookClient::~GraphFacebookClient() = default;

// ---- requests --------------------------------------------------------------------------------

void GraphFacebookClient::track(std::uint64_t id, platform::HttpRequest request) {
    // Holding the request object keeps it owned until finishing erases it by the same id; one that
    // is no longer pending is not stored.
    if (request.pending()) pending.emplace(id, std::move(request));
}

GraphFacebookClient::ReplyHandler GraphFacebookClient::finishing(std::uint64_t id, ReplyHandler onReply) {
    return [this, id, onReply = std::move(onReply), alive = alive.watch()](const platform::HttpReply& reply) {
        if (alive.expired()) return;
        // The entry goes before the handler runs, because the handler may start another request,
        // as friendsPage does for the next page.
        pending.erase(id);
        onReply(reply);
    };
}

// Feeds the handler a failed reply through the queue, so refused input and a missing service take
// the same path as a network failure and the answer never comes inside the call that asked.
void GraphFacebookClient::failLater(ReplyHandler onReply) {
    services.completions.post([onReply = std::move(onReply), alive = alive.watch()] {
        if (!alive.expired()) onReply(platform::HttpReply{false, 0, {}, "no network service"});
    });
}

void GraphFacebookClient::get(const std::string& url, const std::string& token, platform::HttpRequestOptions options,
                              ReplyHandler onReply) {
    if (!services.http) {
        failLater(std::move(onReply));
        return;
    }
    if (!token.empty() && !safeToken(token)) {
        failLater(std::move(onReply));
        return;
    }
    // The token travels only in a header, never in an address (addresses end up in logs).
    if (!token.empty()) options.headers.push_back("Authorization: Bearer " + token);
    options.headers.emplace_back("Accept: application/json");
    // Only a caller that set no limit of its own gets the Graph limit.
    if (!options.maxBodyBytes) options.maxBodyBytes = maxGraphBytes;
    // The id is drawn first because the handler must know it before the request exists, to remove
    // that request from pending later.
    const auto id = nextRequest++;
    track(id, services.http->get(url, finishing(id, std::move(onReply)), options));
}

void GraphFacebookClient::postForm(const std::string& url, const platform::HttpFields& fields, const std::string& token,
                                   ReplyHandler onReply) {
    if (!services.http) {
        failLater(std::move(onReply));
        return;
    }
    if (!token.empty() && !safeToken(token)) {
        failLater(std::move(onReply));
        return;
    }
    platform::HttpRequestOptions options;
    if (!token.empty()) options.headers.push_back("Authorization: Bearer " + token);
    options.headers.emplace_back("Accept: application/json");
    options.maxBodyBytes = maxGraphBytes;
    options.maxRedirects = 0;   // a form with a token goes nowhere but where it was sent
    const auto id = nextRequest++;
    track(id, services.http->post(url, fields, finishing(id, std::move(onReply)), options));
}

// Builds the address from checked parts: "/me" with fields=id gives the Graph address followed by
// "/me?fields=id". One refused name or value refuses the whole address, and the callers then
// answer with a failure.
std::optional<std::string> GraphFacebookClient::graphUrl(const std::string& path, const Fields& parameters) const {
    // Single dots are allowed in a path, so ".." needs a test of its own.
    if (path.empty() || path.front() != '/' || !safeWord(path, true) || path.find("..") != std::string::npos)
        return std::nullopt;
    std::string url = withoutTrailingSlash(services.settings.graphAddress) + path;
    char separator = '?';
    for (const auto& [name, value] : parameters) {
        if (!safeWord(name, false) || !safeWord(value, false)) return std::nullopt;
        url += separator + name + "=" + value;
        separator = '&';
    }
    return url;
}

void GraphFacebookClient::request(const std::string& path, const Fields& parameters,
                                  std::function<void(GraphResult)> answer) {
    QUILLABY_EXPECT_MAIN_THREAD();
    const auto url = graphUrl(path, parameters);
    auto onReply = [answer = std::move(answer)](const platform::HttpReply& reply) { answer(graphResult(reply)); };
    // The token is taken from the session at the time of the call, so without a session the
    // request fails and is not sent.
    if (!url || !current) {
        failLater(std::move(onReply));
        return;
    }
    get(*url, current->accessToken, {}, std::move(onReply));
}

// Checks a token by asking the Graph whose it is. It leaves current alone: initialise and
// pollStatus make the session from the id.
void GraphFacebookClient::whoIs(const std::string& token, std::function<void(std::optional<std::string>)> done) {
    // Dereferenced below without a test, which holds because the fixed path and parameters pass
    // graphUrl's checks. Changed words must pass them as well.
    const auto url = graphUrl("/me", {{"fields", "id"}});
    get(*url, token, {}, [done = std::move(done)](const platform::HttpReply& reply) {
        const auto result = graphResult(reply);
        const std::string id = result ? stringMember(*result, "id") : std::string();
        if (id.empty()) done(std::nullopt);
        else done(id);
    });
}

// ---- initialising and signing in -----------------------------------------------------------

void GraphFacebookClient::initialise(const std::string&, const std::string& token, std::function<void(bool)> answer) {
    QUILLABY_EXPECT_MAIN_THREAD();
    const auto kept = services.credentials.read();
    std::string candidate = token;
    std::int64_t expires = 0;
    // A given token takes precedence over the stored one. The stored token counts only while its
    // expiry lies strictly in the future: with expiry 2000 it is used at 1999 but not at 2000. A
    // given token equal to the stored one takes over its expiry; otherwise the expiry stays 0,
    // meaning unknown.
    if (candidate.empty()) {
        if (kept && !kept->token.empty() && kept->expDate.epochMs > services.wallClock.nowEpochMs()) {
            candidate = kept->token;
            expires = kept->expDate.epochMs;
        }
    } else if (kept && kept->token == candidate) {
        expires = kept->expDate.epochMs;
    }
    if (candidate.empty()) {
        // With no token to check, the answer is simply whether a session already exists. bind ties
        // it to this client's lifeline, as it reads current.
        services.completions.post(alive.bind(std::function<void()>([this, answer = std::move(answer)] {
            answer(current.has_value());
        })));
        return;
    }
    whoIs(candidate, [this, candidate, expires, answer = std::move(answer)](std::optional<std::string> id) {
        if (id) current = FacebookSession{candidate, expires, *id};
        answer(id.has_value());
    });
}

// The app id and client token joined by a bar. The bar is not among safeToken's characters, so
// this text travels as a form field and not as postForm's token argument, which would be refused.
std::string GraphFacebookClient::clientToken() const {
    return services.settings.facebookAppId + "|" + services.settings.facebookClientToken;
}

bool GraphFacebookClient::loginWithWebView(WebView& view, const std::vector<std::string>& permissions,
                                           std::function<void(bool)> answer) {
    QUILLABY_EXPECT_MAIN_THREAD();
    // Tested before cancelLogin, so a call that cannot start leaves a sign-in already under way
    // untouched.
    if (services.settings.facebookAppId.empty() || services.settings.facebookClientToken.empty()) return false;
    cancelLogin();
    login = std::make_unique<DeviceLogin>();
    login->view = &view;
    login->answer = std::move(answer);
    // Joins the permissions with commas and no trailing one: "a" and "b" give "a,b".
    std::string scope;
    for (const auto& permission : permissions) scope += (scope.empty() ? "" : ",") + permission;
    const std::string url = withoutTrailingSlash(services.settings.facebookLoginAddress) + "/device/login";
    DeviceLogin* started = login.get();
    postForm(url, {{"access_token", clientToken()}, {"scope", scope}}, {}, [this, started](const platform::HttpReply& reply) {
        // Once the sign-in has been cancelled login is empty, and a late reply must stop here
        // before the code below dereferences it.
        if (login.get() != started) return;
        const auto result = graphResult(reply);
        if (!result) {
            endLogin(false);
            return;
        }
        const std::string code = stringMember(*result, "code");
        const std::string userCode = stringMember(*result, "user_code");
        const std::string address = stringMember(*result, "verification_uri");
        // A missing interval or lifetime takes the default, 5 or 600 seconds. One that is present
        // but unreadable gives nothing and ends the sign-in in the check below.
        const auto interval = result->contains("interval") ? wholeNumber((*result)["interval"]) : std::optional<int>(5);
        const auto lifetime = result->contains("expires_in") ? wholeNumber((*result)["expires_in"]) : std::optional<int>(600);
        // The address is opened in the player's browser: only a web address will do.
        if (code.empty() || !plausibleUserCode(userCode) || !plausibleAddress(address) || !interval || !lifetime ||
            *lifetime <= 0) {
            endLogin(false);
            return;
        }
        login->code = code;
        // Keeps the wait between polls within 1 to 60 seconds: 0 becomes 1 and 90 becomes 60.
        login->interval = std::clamp(*interval, 1, 60);
        // Converted to Micros before multiplying, because one hour is 3,600,000,000 microseconds,
        // more than a 32-bit int holds.
        login->deadline = services.clock.nowMicros() + platform::Micros(*lifetime) * 1'000'000;
        login->view->showCode(userCode, address);
        schedulePoll();
    });
    return true;
}

// Plans one poll; pollStatus plans the next only after its reply has come, so a slow answer delays
// polling instead of piling up requests. The interval in seconds becomes milliseconds, 5 giving
// 5000.
void GraphFacebookClient::schedulePoll() {
    DeviceLogin* waiting = login.get();
    login->poll = platform::ScopedTimer(services.timers, services.timers.after(login->interval * 1000.0, [this, waiting] {
        if (login.get() == waiting) pollStatus();
    }));
}

void GraphFacebookClient::pollStatus() {
    // Tested before sending, so the polling ends by itself even if the service keeps answering
    // that it is waiting.
    if (services.clock.nowMicros() >= login->deadline) {
        endLogin(false);
        return;
    }
    const std::string url = withoutTrailingSlash(services.settings.facebookLoginAddress) + "/device/login_status";
    DeviceLogin* waiting = login.get();
    postForm(url, {{"access_token", clientToken()}, {"code", login->code}}, {}, [this, waiting](const platform::HttpReply& reply) {
        if (login.get() != waiting) return;
        // A poll without any answer ends the sign-in; it is not tried again.
        if (!reply.answered) {
            endLogin(false);
            return;
        }
        // The waiting answers come with an error status: read the body whatever the status.
        auto json = nlohmann::json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
        if (json.is_discarded() || !json.is_object()) {
            endLogin(false);
            return;
        }
        if (const auto error = json.find("error"); error != json.end()) {
            // An error that is not an object, or has no readable subcode, gives nothing, which
            // equals neither constant and so falls through to the end of the sign-in.
            const auto subcode = error->is_object() && error->contains("error_subcode")
                                     ? wholeNumber((*error)["error_subcode"]) : std::nullopt;
            if (subcode == waitingSubcode) {
                schedulePoll();
            } else if (subcode == slowDownSubcode) {
                // The longer interval stays for the later polls, under the same ceiling of 60 as
                // at the start.
                login->interval = std::min(login->interval + slowDownSeconds, 60);
                schedulePoll();
            } else {
                endLogin(false);   // expired, refused, or anything else
            }
            return;
        }
        const std::string token = stringMember(json, "access_token");
        if (!reply.ok() || !safeToken(token)) {
            endLogin(false);
            return;
        }
        // Missing or unreadable, the lifetime leads to expires 0 and the sign-in goes on.
        // Otherwise seconds are added to the wall clock as milliseconds: 3600 at 1,000,000 gives
        // 4,600,000. The 64-bit cast keeps long lifetimes from overflowing.
        const auto lifetime = json.contains("expires_in") ? wholeNumber(json["expires_in"]) : std::optional<int>(0);
        const std::int64_t expires =
            lifetime && *lifetime > 0 ? services.wallClock.nowEpochMs() + std::int64_t(*lifetime) * 1000 : 0;
        whoIs(token, [this, waiting, token, expires](std::optional<std::string> id) {
            // login stays filled while whoIs is under way, so the player can still cancel at this
            // point and no session is made.
            if (login.get() != waiting) return;
            if (!id) {
                endLogin(false);
                return;
            }
            // Set before endLogin, so that the answer callback already finds the session.
            current = FacebookSession{token, expires, *id};
            // A token without a lifetime serves this run only: nothing says when to stop trusting it.
            if (keepSession && expires > 0) services.credentials.write({token, platform::TimePoint{expires}});
            endLogin(true);
        });
    });
}

void GraphFacebookClient::endLogin(bool success) {
    // Moved out before the callback, so login is already empty when the answer runs and the
    // callback may start a new sign-in. With no sign-in under way nothing happens.
    auto ended = std::move(login);
    if (ended && ended->answer) ended->answer(success);
}

void GraphFacebookClient::cancelLogin() {
    QUILLABY_EXPECT_MAIN_THREAD();
    // Drops the stored answer uncalled, which is what sets this apart from endLogin(false).
    login.reset();
}

// ---- friends, pictures, posts ---------------------------------------------------------------

void GraphFacebookClient::friends(const std::string& uid, std::function<void(std::optional<platform::Records>)> answer) {
    QUILLABY_EXPECT_MAIN_THREAD();
    const auto url = isDecimalId(uid) ? graphUrl("/" + uid + "/friends", {{"fields", "id"}, {"limit", "500"}}) : std::nullopt;
    if (!url || !current) {
        failLater([answer = std::move(answer)](const platform::HttpReply&) { answer(std::nullopt); });
        return;
    }
    // The pages share one list, handed from reply to reply and given to the caller at the end.
    friendsPage(*url, 1, std::make_shared<platform::Records>(), std::move(answer));
}

void GraphFacebookClient::friendsPage(const std::string& url, int page, std::shared_ptr<platform::Records> found,
                                      std::function<void(std::optional<platform::Records>)> answer) {
    get(url, current ? current->accessToken : std::string(), {},
        [this, page, found, answer = std::move(answer)](const platform::HttpReply& reply) mutable {
            const auto result = graphResult(reply);
            const nlohmann::json* data = result && result->contains("data") ? &(*result)["data"] : nullptr;
            // A failed page fails the whole request, even a later one: friends already found are
            // dropped, not passed off as the full list.
            if (!data || !data->is_array()) {
                answer(std::nullopt);
                return;
            }
            for (const auto& entry : *data) {
                const std::string id = entry.is_object() ? stringMember(entry, "id") : std::string();
                // Entries without a decimal id are left out, and the rest of the page still
                // counts.
                if (isDecimalId(id)) found->push_back({{"uid", id}});
            }
            std::string next;
            if (const auto paging = result->find("paging"); paging != result->end() && paging->is_object())
                next = stringMember(*paging, "next");
            // The token goes along only to the Graph's own address.
            const std::string graph = withoutTrailingSlash(services.settings.graphAddress) + "/";
            // The next address comes from the reply and does not pass through graphUrl, hence the
            // prefix test. The slash at the prefix's end matters: without it a longer host name
            // that begins the same way would match. Stopping here, also at the page limit or after
            // signing out, answers with the friends found so far.
            if (next.empty() || page >= maxFriendPages || !next.starts_with(graph) || !current) {
                answer(std::move(*found));
                return;
            }
            friendsPage(next, page + 1, found, std::move(answer));
        });
}

void GraphFacebookClient::picture(const std::string& id, std::function<void(platform::ImagePtr)> answer) {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (!isDecimalId(id)) {
        failLater([answer = std::move(answer)](const platform::HttpReply&) { answer(nullptr); });
        return;
    }
    const std::string url = withoutTrailingSlash(services.settings.graphPictureAddress) + "/" + id +
                            "/picture?type=square&width=56&height=56";
    platform::HttpRequestOptions options;
    options.maxRedirects = maxPictureRedirects;
    // No token: a picture address answers anyone, and its redirects lead to other hosts.
    get(url, {}, options, [this, answer = std::move(answer)](const platform::HttpReply& reply) mutable {
        if (reply.ok()) decodeLater(reply.body, std::move(answer));
        else answer(nullptr);
    });
}

void GraphFacebookClient::decodeLater(std::string bytes, std::function<void(platform::ImagePtr)> answer) {
    // The future of std::async waits in its destructor until the work is done. Only finished ones
    // are erased, so this clean-up does not hold up the main thread.
    std::erase_if(decoding, [](const std::future<void>& work) {
        return work.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    // Decoding a download may take long: the loop goes on meanwhile, and only the texture is made on
    // the main thread.
    decoding.push_back(std::async(std::launch::async, [&graphics = services.graphics, &completions = services.completions,
                                                       bytes = std::move(bytes), answer = std::move(answer),
                                                       alive = alive.watch()]() mutable {
        // Runs on a worker thread, so it uses only what was captured and not this client's
        // members. The graphics and completions references must outlive the work.
        auto decoded = graphics.decodePixels(bytes, maxPictureSide);
        completions.post([&graphics, decoded = std::move(decoded), answer = std::move(answer), alive] {
            // Tested here on the main thread and not in the worker, so the client cannot go away
            // between the test and the answer.
            if (alive.expired()) return;
            answer(decoded ? graphics.imageFrom(*decoded) : nullptr);
        });
    }));
}

void GraphFacebookClient::post(const std::string& path, const Fields& fields, std::function<void(bool)> done) {
    QUILLABY_EXPECT_MAIN_THREAD();
    // "/feed" is the player's own feed.
    const std::string target = path == "/feed" ? "/me/feed" : path;
    // Only the path is checked by graphUrl. The fields go into the form body, so they may hold
    // text that request would refuse as a parameter.
    const auto url = graphUrl(target, {});
    auto onReply = [done = std::move(done)](const platform::HttpReply& reply) {
        const auto result = graphResult(reply);
        // A reply without error is not enough: it must carry a non-empty id as text to count as
        // posted.
        done(result && !stringMember(*result, "id").empty());
    };
    if (!url || !current) {
        failLater(std::move(onReply));
        return;
    }
    postForm(*url, fields, current->accessToken, std::move(onReply));
}

void GraphFacebookClient::logout(std::function<void()> done, const std::string&) {
    QUILLABY_EXPECT_MAIN_THREAD();
    // A sign-in under way is dropped first, without its answer, so that it cannot set a new
    // session after the lines below have cleared the old one.
    cancelLogin();
    current.reset();
    services.credentials.clear();
    services.completions.post(alive.bind(std::move(done)));
}

} // namespace online
