// ScoreService: the score service's routes, independent of the HTTP library that carries them.
// handle() is called from many threads at once; it never throws.
//
//   POST <prefix>zindleSub.php      keeps the lowest score per uid, nut type and level
//   POST <prefix>zindleGet.php      the best scores of the listed uids, as XML
//   GET  <prefix>external.php       the page a shared post links to
//   GET  <prefix>Icon-114x114.png   the picture a shared post shows
//   GET  <prefix>replay?uid=U&nut=N&lvl=L   the verified play behind a best score, as submitted
//   GET  <prefix>place?uid=U&nut=N&lvl=L    a best score's place among all stored scores of its pair
//   POST <prefix>records            the player's own best of every pair (uid and its token)
//   GET  /healthz                   "ok" while the process serves (liveness; never the database)
//   GET  /readyz                    "ok" while a submission can succeed: the store, the Graph and
//                                   the verification queue can each take one
//   GET  /metrics                   the service's figures in Prometheus' text format
#pragma once
#include "server/core/Metrics.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace server {

class ScoreStore;
class TokenCheck;
class Verifier;
struct Submission;

inline constexpr std::string_view sitePrefix = "/lab/brackenfold/quillaby/";

// Whether name, under sitePrefix, is one of the routes above: files of the web build never take them.
inline bool isServiceRoute(std::string_view name) {
    return name == "zindleSub.php" || name == "zindleGet.php" || name == "external.php" || name == "Icon-114x114.png" ||
           name == "replay" || name == "place" || name == "records";
}

struct Request {
    std::string_view method;
    std::string_view path;          // without the query string
    std::string_view contentType;   // empty when the request has none
    std::string_view body;
    std::string_view address = {};  // the client's, as text; empty when not known
    std::string_view query = {};    // the query string, still percent-encoded, without the '?'
    std::string_view ifNoneMatch = {};
};

struct Response {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::string_view allow;         // the allowed methods, for a 405
    int retryAfter = 0;             // seconds, for a 503 the client may retry; 0: none
    std::string etag = {};          // with its quotes; empty: none
    std::string_view cacheControl = {};   // empty: the front's default for the status
};

// The files the service hands out as they are, read once at start.
struct SiteFiles {
    std::string externalPage;       // HTML
    std::string icon;               // PNG
    // Reads external.html and Icon-114x114.png from dir; throws std::runtime_error.
    static SiteFiles load(const std::string& dir);
};

class ScoreService {
public:
    // tokens: nullptr trusts every uid (--trust-uids). verifier: nullptr stores scores without
    // their plays (--verify off). All are borrowed and outlive the service.
    ScoreService(ScoreStore& store, TokenCheck* tokens, SiteFiles site, Verifier* verifier = nullptr);

    using Respond = std::function<void(Response)>;
    // Answers through respond: at once, or for a submission, query or health check that the
    // store or the token check handles in the background, later and on their thread. Nothing of request is used after the call.
    void handle(const Request& request, Respond respond) const;
    // The same, waiting for the answer.
    Response handle(const Request& request) const;

    // Which route a path is, for the requests' figures (files of the web build are the front's to tell).
    static Endpoint endpointOf(std::string_view path);
    // Where the HTTP front counts the requests it answered, for the metrics page.
    RequestMetrics& requestMetrics() const { return requests; }

    // Why a submission was turned away, as the metrics page counts it.
    enum class Refusal { BadRequest, NotForm, TokenRefused, GraphUnavailable, ReplayRefused, VerifyBusy, StoreFailed };
    static constexpr std::size_t refusalCount = 7;

private:
    Response answer(const Request& request) const;
    void submit(const Request& request, Respond respond) const;
    void store(std::shared_ptr<Submission> score, Respond respond) const;
    void query(const Request& request, Respond respond) const;
    void replay(const Request& request, Respond respond) const;
    Response place(const Request& request) const;
    void records(const Request& request, Respond respond) const;
    void health(Respond respond) const;
    void readiness(Respond respond) const;
    void verifyThenStore(std::shared_ptr<Submission> score, Respond respond) const;
    Response metrics() const;
    void refuse(Refusal why) const { refusals[static_cast<std::size_t>(why)].add(); }

    ScoreStore& scores;
    TokenCheck* tokens;
    SiteFiles site;
    Verifier* verifier;
    mutable RequestMetrics requests;
    mutable std::array<Counter, refusalCount> refusals;
    mutable std::atomic<bool> storeFailing{false};   // the store's last answer to a submission was a failure
};

} // namespace server
