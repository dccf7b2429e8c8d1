/*
 * Answers device login, Graph, feed and picture requests from state held in memory, on a thread of
 * its own. A request first meets the pre-routing handler, which records it (preflights aside) and
 * may answer it with a fault or an override; otherwise it goes on to its route. A login starts at
 * /device/login, which issues a code, is decided on the approval page or by setLoginOutcome(), and
 * ends at /device/login_status, which trades the code for a token that authorised() accepts. Tests
 * change the same state through the setters, so both sides take the mutex. It is not recursive:
 * code holding it must not call a method that locks.
 */
#include "support/FacebookServer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace testsupport {
namespace {

using nlohmann::json;

void sendJson(httplib::Response& response, int status, const json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

// With status 400, code 31 and subcode 1349174 the body is an "error" object holding code 31 and
// error_subcode 1349174. Without a subcode the field is left out, not sent as null.
void sendGraphError(httplib::Response& response, int status, int code, std::optional<int> subcode = {}) {
    json error = {{"message", "fake error"}, {"type", "OAuthException"}, {"code", code}};
    if (subcode) error["error_subcode"] = *subcode;
    sendJson(response, status, {{"error", error}});
}

// The lambda takes unsigned char because toupper() is undefined for negative values, which a
// non-ASCII byte in a plain char can be.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// login_status sends all four with status 400 and code 31, so only the subcode tells these states
// apart.
constexpr int pendingSubcode = 1349174;
constexpr int slowDownSubcode = 1349172;
constexpr int expiredSubcode = 1349152;
constexpr int refusedSubcode = 1349173;

// The POST /device route reads user_code and decision by name, so the form and that handler must
// change together.
const char* const approvalPage = R"(<!DOCTYPE html>
<html><head><title>Connect a device</title></head>
<body>
<h1>Connect a device</h1>
<form method="post" action="/device">
  <label for="user_code">Enter the code shown on your device</label>
  <input type="text" id="user_code" name="user_code" autocomplete="off">
  <button type="submit" id="approve" name="decision" value="approve">Continue</button>
  <button type="submit" id="refuse" name="decision" value="refuse">Not now</button>
</form>
</body></html>
)";

} // namespace

// Routes are registered before the thread starts, so no request can arrive while they are being
// added. Binding also comes first, so port is set and address() is usable once the constructor
// returns.
FacebookServer::FacebookServer() {
    routes();
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
}

// stop() makes listen_after_bind() return, and join() waits for that. Without the join, destroying
// a running std::thread would end the program, and handlers could still be using members being
// destroyed.
FacebookServer::~FacebookServer() {
    server.stop();
    thread.join();
}

void FacebookServer::addUser(const User& user) {
    std::lock_guard lock(mutex);
    users[user.id] = user;
    if (loginUser.empty()) loginUser = user.id;
}

// Gives the same token for a user until it is revoked, then a new one, as nextId only grows. With
// nextId at 1, user "42" gets "EAAFake1x42Tok". It locks the mutex itself, so callers must not
// hold it.
std::string FacebookServer::tokenFor(const std::string& userId) {
    std::lock_guard lock(mutex);
    for (const auto& [token, owner] : userByToken)
        if (owner == userId) return token;
    const std::string token = "EAAFake" + std::to_string(nextId++) + "x" + userId + "Tok";
    userByToken[token] = userId;
    return token;
}

void FacebookServer::acceptToken(const std::string& token, const std::string& userId) {
    std::lock_guard lock(mutex);
    // A user added earlier keeps their name and friends; only an unknown id gets a bare entry.
    if (!users.contains(userId)) users[userId] = User{userId, {}, {}, {}};
    userByToken[token] = userId;
}

// Codes already issued keep the user they were made with, unless the approval page decides them
// later: it stores the login user of that moment.
void FacebookServer::setLoginUser(const std::string& userId) {
    std::lock_guard lock(mutex);
    loginUser = userId;
}

void FacebookServer::revokeToken(const std::string& token) {
    std::lock_guard lock(mutex);
    userByToken.erase(token);
}

void FacebookServer::setLoginOutcome(LoginOutcome outcome) {
    std::lock_guard lock(mutex);
    defaultOutcome = outcome;
    // Codes already issued change too, so a client in the middle of polling sees the new outcome
    // on its next poll.
    for (auto& code : codes) code.outcome = outcome;
}

void FacebookServer::setSlowDowns(int count) {
    std::lock_guard lock(mutex);
    slowDowns = count;
}

// Applies to codes issued from now on, since each code's end is fixed when it is made. The
// interval is only reported to the client; polling faster is not refused.
void FacebookServer::setCodeTiming(int intervalSeconds, int codeLifetimeSeconds) {
    std::lock_guard lock(mutex);
    interval = intervalSeconds;
    codeLifetime = codeLifetimeSeconds;
}

// Only sets the number reported in the answer; the token itself stays accepted until
// revokeToken().
void FacebookServer::setTokenLifetime(std::optional<int> expiresInSeconds) {
    std::lock_guard lock(mutex);
    tokenLifetime = expiresInSeconds;
}

void FacebookServer::setFriendsPageSize(int size) {
    std::lock_guard lock(mutex);
    // A page of 0 would make the "next" address point at the same offset again, and a client
    // following it would never finish.
    friendsPageSize = std::max(1, size);
}

void FacebookServer::setFailing(bool value) {
    std::lock_guard lock(mutex);
    failing = value;
}

void FacebookServer::setDelay(std::chrono::milliseconds value) {
    std::lock_guard lock(mutex);
    delay = value;
}

void FacebookServer::overrideReply(const std::string& path, int status, std::string body, std::string type) {
    std::lock_guard lock(mutex);
    overrides[path] = Override{status, std::move(body), std::move(type)};
}

// The newest code stays here after it is approved or refused, until a poll trades it for a token.
std::string FacebookServer::pendingUserCode() {
    std::lock_guard lock(mutex);
    return codes.empty() ? std::string() : codes.back().userCode;
}

void FacebookServer::clearOverride(const std::string& path) {
    std::lock_guard lock(mutex);
    overrides.erase(path);
}

int FacebookServer::graphRequests(const std::string& route) {
    const std::string path = version + route;
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const Request& request) {
        // Without a query find() gives npos and substr() keeps the whole path. Route "/me" counts
        // "/v19.0/me?fields=id" but not "/v19.0/me/feed".
        return request.path.substr(0, request.path.find('?')) == path;
    }));
}

std::vector<FacebookServer::Request> FacebookServer::requests() {
    std::lock_guard lock(mutex);
    return seen;
}

std::vector<std::map<std::string, std::string>> FacebookServer::feedPosts() {
    std::lock_guard lock(mutex);
    return posts;
}

int FacebookServer::pollCount() {
    std::lock_guard lock(mutex);
    return polls;
}

std::string FacebookServer::pngFile() const { return std::string(QUILLABY_ASSET_DIR) + "/images/userIcon320.png"; }

// Sets userId and returns true, or sends the error itself and returns false, in which case the
// caller must just return. The lock ends with this call, so handlers take it again afterwards.
bool FacebookServer::authorised(const httplib::Request& request, httplib::Response& response, std::string& userId) {
    const std::string header = request.get_header_value("Authorization");
    const std::string token = header.starts_with("Bearer ") ? header.substr(7) : std::string();
    std::lock_guard lock(mutex);
    const auto found = userByToken.find(token);
    if (token.empty() || found == userByToken.end()) {
        sendGraphError(response, 401, 190);
        return false;
    }
    userId = found->second;
    return true;
}

void FacebookServer::routes() {
    // Records every request, then applies the faults and overrides before any route sees it.
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        // A game page on another origin (the web build) reads the answers: CORS, preflights
        // answered here and not recorded, as a browser sends them of its own accord.
        response.set_header("Access-Control-Allow-Origin", "*");
        if (request.method == "OPTIONS") {
            response.status = 204;
            response.set_header("Access-Control-Allow-Methods", "GET, POST");
            response.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
            response.set_header("Access-Control-Max-Age", "600");
            return httplib::Server::HandlerResponse::Handled;
        }
        std::string target = request.path;
        if (!request.params.empty() && request.method == "GET") {
            std::string query;
            // Rebuilt from the parsed parameters, so the values appear decoded here.
            for (const auto& [key, value] : request.params) query += (query.empty() ? "?" : "&") + key + "=" + value;
            target += query;
        }
        std::chrono::milliseconds wait{0};
        bool fail = false;
        std::optional<Override> replaced;
        {
            // The faults are copied under the lock and applied after it, so a long delay does not
            // block other requests or the setters. A change made during the delay does not affect
            // this request.
            std::lock_guard lock(mutex);
            seen.push_back({request.method, target, request.get_header_value("Authorization"), request.body});
            if (request.path != "/device") {
                wait = delay;
                fail = failing;
            }
            if (const auto found = overrides.find(request.path); found != overrides.end()) replaced = found->second;
        }
        if (wait.count() > 0) std::this_thread::sleep_for(wait);
        // Failing wins over an override. The approval page escapes failing and delay, but an
        // override for "/device" still applies.
        if (fail) {
            sendGraphError(response, 500, 1);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (replaced) {
            response.status = replaced->status;
            // Any 3xx override sends its body as the Location and leaves its type unused.
            if (replaced->status >= 300 && replaced->status < 400) response.set_header("Location", replaced->body);
            else response.set_content(replaced->body, replaced->type.c_str());
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Get("/", [](const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); });

    // The approval page a player opens in a browser.
    server.Get("/device", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(approvalPage, "text/html; charset=utf-8");
    });
    server.Post("/device", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string entered = upper(request.get_param_value("user_code"));
        const bool approve = request.get_param_value("decision") != "refuse";
        bool known = false;
        {
            std::lock_guard lock(mutex);
            for (auto& code : codes) {
                // Codes are issued in capitals, hence upper() on the input. A code can be decided
                // only once: after that it is no longer Pending and the page calls it not valid.
                if (code.userCode != entered || code.outcome != LoginOutcome::Pending) continue;
                code.outcome = approve ? LoginOutcome::Approve : LoginOutcome::Refuse;
                code.userId = loginUser;
                known = true;
            }
        }
        const std::string message = !known ? "That code is not valid." : approve ? "Success! You are signed in." : "You said no.";
        response.set_content("<!DOCTYPE html><html><body><p id=\"result\">" + message + "</p></body></html>",
                             "text/html; charset=utf-8");
    });

    const std::string graph = version;
    server.Post(graph + "/device/login", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string client = request.get_param_value("access_token");
        // Needs text on both sides of a bar: "12|ab" passes, "12|" and "|ab" do not. The find()
        // comes first so that front() and back() never see an empty string.
        if (client.find('|') == std::string::npos || client.front() == '|' || client.back() == '|') {
            sendGraphError(response, 400, 190);
            return;
        }
        std::lock_guard lock(mutex);
        DeviceCode code;
        code.code = "devicecode" + std::to_string(nextId++);
        static const char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        const unsigned seed = unsigned(nextId) * 2654435761u;
        // The alphabet has 32 characters, so each step takes five bits of the seed, moving on by
        // three. With nextId now 2 the seed is 1013904226: its low five bits are 2, giving C, and
        // after the first shift they are 12, giving N.
        for (int i = 0; i < 8; ++i) code.userCode += letters[(seed >> (i * 3)) % (sizeof letters - 1)];
        code.expires = std::chrono::steady_clock::now() + std::chrono::seconds(codeLifetime);
        code.outcome = defaultOutcome;
        code.userId = loginUser;
        codes.push_back(code);
        sendJson(response, 200, {{"code", code.code}, {"user_code", code.userCode},
                                 {"verification_uri", address() + "/device"}, {"expires_in", codeLifetime},
                                 {"interval", interval}});
    });
    server.Post(graph + "/device/login_status", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string wanted = request.get_param_value("code");
        std::unique_lock lock(mutex);
        // Counts every poll, including those refused below.
        ++polls;
        const auto found = std::find_if(codes.begin(), codes.end(), [&](const DeviceCode& c) { return c.code == wanted; });
        if (request.get_param_value("access_token").find('|') == std::string::npos || found == codes.end()) {
            lock.unlock();
            sendGraphError(response, 400, 100);
            return;
        }
        // Comes before the outcome is looked at, so even an approved code must first use up the
        // slow-downs.
        if (slowDowns > 0) {
            --slowDowns;
            lock.unlock();
            sendGraphError(response, 400, 31, slowDownSubcode);
            return;
        }
        // Expiry is judged first: a code past its time answers expired even if it was approved or
        // refused.
        const bool expired = found->outcome == LoginOutcome::Expire || std::chrono::steady_clock::now() > found->expires;
        if (expired || found->outcome == LoginOutcome::Refuse || found->outcome == LoginOutcome::Pending) {
            const int subcode = expired ? expiredSubcode : found->outcome == LoginOutcome::Refuse ? refusedSubcode : pendingSubcode;
            lock.unlock();
            sendGraphError(response, 400, 31, subcode);
            return;
        }
        // The user is copied out because erase() invalidates found. Erasing makes the code good
        // for one token; polling it again answers code 100.
        const std::string userId = found->userId;
        const auto lifetime = tokenLifetime;
        codes.erase(found);
        // tokenFor() locks the mutex itself, so holding it here would deadlock.
        lock.unlock();
        json answer = {{"access_token", tokenFor(userId)}};
        if (lifetime) answer["expires_in"] = *lifetime;
        sendJson(response, 200, answer);
    });

    // Must be registered before the single-segment route at the end, which would also match "me";
    // the first matching route wins.
    server.Get(graph + "/me", [this](const httplib::Request& request, httplib::Response& response) {
        std::string userId;
        if (!authorised(request, response, userId)) return;
        std::lock_guard lock(mutex);
        const User& user = users[userId];
        sendJson(response, 200, {{"id", user.id}, {"name", user.name}, {"first_name", user.firstName}});
    });
    server.Post(graph + "/me/feed", [this](const httplib::Request& request, httplib::Response& response) {
        std::string userId;
        if (!authorised(request, response, userId)) return;
        std::map<std::string, std::string> fields;
        for (const auto& [key, value] : request.params) fields[key] = value;
        std::lock_guard lock(mutex);
        posts.push_back(fields);
        // Numbered from 1 over all users: the first post of user "42" is "42_1".
        sendJson(response, 200, {{"id", userId + "_" + std::to_string(posts.size())}});
    });
    server.Get(graph + R"(/([^/]+)/friends)", [this](const httplib::Request& request, httplib::Response& response) {
        std::string userId;
        if (!authorised(request, response, userId)) return;
        const std::string owner = request.matches[1];
        std::lock_guard lock(mutex);
        const auto found = users.find(owner);
        if (found == users.end()) {
            sendGraphError(response, 404, 803);
            return;
        }
        const auto& friends = found->second.friends;
        std::size_t after = 0;
        try {
            // A missing or unreadable offset starts from the first friend.
            if (request.has_param("after")) after = std::stoul(request.get_param_value("after"));
        } catch (const std::exception&) {}
        json data = json::array();
        // With 5 friends and pages of 2, offsets 0, 2 and 4 give 2, 2 and 1 ids; the last page
        // reaches the end and has no "paging". The limit in the query is not read.
        const std::size_t end = std::min(friends.size(), after + std::size_t(friendsPageSize));
        for (std::size_t i = after; i < end; ++i) data.push_back({{"id", friends[i]}});
        json answer = {{"data", data}};
        if (end < friends.size())
            answer["paging"] = {{"next", graphAddress() + "/" + owner + "/friends?fields=id&limit=500&after=" + std::to_string(end)}};
        sendJson(response, 200, answer);
    });
    // Pictures need no token, as Facebook's do not; the address redirects to the file.
    server.Get(graph + R"(/([^/]+)/picture)", [this](const httplib::Request& request, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", address() + "/pictures/" + std::string(request.matches[1]) + ".png");
    });
    // The id in the path is not looked at: everyone has the same picture.
    server.Get(R"(/pictures/([^/]+)\.png)", [this](const httplib::Request&, httplib::Response& response) {
        std::ifstream in(pngFile(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        response.set_content(bytes.str(), "image/png");
    });
    // Any accepted token may read any known user, not just its owner.
    server.Get(graph + R"(/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
        std::string userId;
        if (!authorised(request, response, userId)) return;
        std::lock_guard lock(mutex);
        const auto found = users.find(request.matches[1]);
        if (found == users.end()) {
            sendGraphError(response, 404, 803);
            return;
        }
        sendJson(response, 200, {{"id", found->second.id}, {"first_name", found->second.firstName}});
    });
}

} // namespace testsupport
