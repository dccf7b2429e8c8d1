/*
 * Picks a route by method and path, checks the request's fields, and hands the work to the token
 * check, the verifier and the store, whose callbacks turn the outcome into a Response. A
 * submission passes through submit(), the token check if there is one, store(), the verifier if
 * there is one, and storeScore(); each stage moves or shares the Submission and respond on to the
 * next. Callbacks may run on another thread after handle() has returned, so they capture what they
 * need instead of reading the Request. Pages that need no waiting, and wrong methods, are dealt
 * with in answer().
 */
#include "server/ScoreService.h"

#include "server/Form.h"
#include "server/ReplayPack.h"
#include "server/ScoreStore.h"
#include "server/ServerLog.h"
#include "server/TokenCheck.h"
#include "server/Verifier.h"
#include "server/Validation.h"
#include "play/Score.h"

#include <algorithm>
#include <memory>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>

namespace server {
namespace {

// The content type stays at Response's plain-text default. The newline is added here, so callers
// pass the line without one.
Response reply(int status, std::string line) {
    Response response;
    response.status = status;
    response.body = std::move(line) + "\n";
    return response;
}

// Response holds allow as a view, so the text must outlive the response; the callers here pass
// string literals.
Response wrongMethod(std::string_view allow) {
    Response response = reply(405, "method not allowed");
    response.allow = allow;
    return response;
}

// Drops parameters after the ';' and blanks before it, and ignores ASCII case:
// "Application/X-WWW-Form-Urlencoded ; charset=utf-8" passes. A request without a content type
// does not.
bool isFormBody(std::string_view contentType) {
    constexpr std::string_view form = "application/x-www-form-urlencoded";
    const auto type = contentType.substr(0, contentType.find(';'));
    const auto end = type.find_last_not_of(" \t");
    const auto trimmed = end == std::string_view::npos ? std::string_view{} : type.substr(0, end + 1);
    // With both ends given, std::equal also compares the lengths, so a mere prefix of the form
    // type fails. Only a is lowered, as form is in lower case already.
    return std::equal(trimmed.begin(), trimmed.end(), form.begin(), form.end(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// Opened as binary because the icon's bytes must come through unchanged. Throws when the file
// cannot be opened; an empty file gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The reply is written directly rather than through an XML document: everything in it is either
// fixed markup or a uid (checked to be decimal digits) or a value formatted as digits and a
// point, so nothing needs escaping, and building a document tree cost a fifth of a query.
Response scoresReply(const std::vector<BestScore>& found) {
    constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    Response response{200, "text/xml; charset=utf-8", {}, {}};
    std::string& text = response.body;
    if (found.empty()) {
        text = std::string(declaration) + "<scores/>";
        return response;
    }
    // The fixed markup of one user is 46 characters, so 56 leaves 10 for the value, and the uid is
    // written twice. The outer element takes 17 of the 20. A longer value would only cost a
    // reallocation.
    text.reserve(declaration.size() + 20 + found.size() * (56 + 2 * maxUidDigits));
    text += declaration;
    text += "<scores>";
    for (const auto& score : found) {
        text += "<user uid=\"";
        text += score.uid;
        text += "\"><uid>";
        text += score.uid;
        text += "</uid><value>";
        text += play::Score::fromHundredths(score.hundredths).toText();
        text += "</value></user>";
    }
    text += "</scores>";
    return response;
}

// packedReplay: the verified play, packed, kept with the score; empty for one kept without.
void storeScore(ScoreStore& store, std::shared_ptr<Submission> score, ScoreService::Respond respond,
                std::string packedReplay = {}) {
    // Answered only once the store has the score durably; a failure is the store's state (a full
    // disk, a database that went away), so the client is told to try again later.
    store.submitThen({std::move(score->uid), score->nutType, score->level, score->hundredths, std::move(packedReplay)},
                     [respond = std::move(respond)](std::string error) {
                         if (error.empty()) {
                             respond(reply(200, "ok"));
                             return;
                         }
                         // The store's own reason goes to the log alone; the client gets a fixed
                         // text.
                         logProblem("storing a score: " + error);
                         respond(reply(503, "the score could not be stored now; try again later"));
                     });
}

// A stored score's tag: it changes whenever the score (and with it the replay) does.
std::string playTag(const PlayKey& key, std::int64_t hundredths) {
    // For uid 100, nut type 2, level 3 and 4567 hundredths this gives "100.2.3.4567". The quotes
    // belong to the tag: matchesTag() compares whole items, quotes included.
    return "\"" + key.uid + "." + std::to_string(key.nutType) + "." + std::to_string(key.level) + "." +
           std::to_string(hundredths) + "\"";
}

// Whether an If-None-Match list names tag (weakly compared, as for a GET) or is "*".
bool matchesTag(std::string_view list, std::string_view tag) {
    // Takes one item a round. Splitting at commas is enough because playTag() puts none into a
    // tag. Without a further comma the item is the whole rest and list becomes empty, which ends
    // the loop; an empty list matches nothing.
    while (!list.empty()) {
        const auto comma = list.find(',');
        auto item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        // Dropping the weak mark makes W/"100.2.3.4567" equal to the same tag without it.
        if (item.starts_with("W/")) item.remove_prefix(2);
        if (item == "*" || item == tag) return true;
    }
    return false;
}

} // namespace

// Either file failing to open makes this throw, so the service cannot start with only one of them.
SiteFiles SiteFiles::load(const std::string& dir) {
    return SiteFiles{readFile(dir + "/external.html"), readFile(dir + "/Icon-114x114.png")};
}

// A null tokenCheck or replays takes that stage out of the submission path, so code that uses
// tokens or verifier has to test it first.
ScoreService::ScoreService(ScoreStore& scoreStore, TokenCheck* tokenCheck, SiteFiles files, Verifier* replays)
    : scores(scoreStore), tokens(tokenCheck), site(std::move(files)), verifier(replays) {}

// Routes that may answer later are tried first. In each condition starts_with() must stand before
// substr(), which throws when the path is shorter than the prefix.
void ScoreService::handle(const Request& request, Respond respond) const {
    if (request.method == "POST" && request.path.starts_with(sitePrefix) &&
        request.path.substr(sitePrefix.size()) == "zindleSub.php") {
        submit(request, std::move(respond));
        return;
    }
    if (request.method == "POST" && request.path.starts_with(sitePrefix) &&
        request.path.substr(sitePrefix.size()) == "zindleGet.php") {
        query(request, std::move(respond));
        return;
    }
    // HEAD is treated as GET throughout and gets the same Response, body included.
    if ((request.method == "GET" || request.method == "HEAD") && request.path.starts_with(sitePrefix) &&
        request.path.substr(sitePrefix.size()) == "replay") {
        replay(request, std::move(respond));
        return;
    }
    if (request.path == "/healthz" && (request.method == "GET" || request.method == "HEAD")) {
        health(std::move(respond));
        return;
    }
    if (request.path == "/readyz" && (request.method == "GET" || request.method == "HEAD")) {
        readiness(std::move(respond));
        return;
    }
    // What is left is answered on this thread: the fixed pages, the metrics, wrong methods and
    // unknown paths.
    respond(answer(request));
}

// Blocks until respond has been called, so it must not run on a thread that the answer itself
// depends on. The routes must call respond exactly once: with no call get() would wait forever,
// and a second set_value() would throw.
Response ScoreService::handle(const Request& request) const {
    std::promise<Response> answered;
    auto response = answered.get_future();
    handle(request, [&answered](Response given) { answered.set_value(std::move(given)); });
    return response.get();
}

// handle() has already taken the right methods of the waiting routes, so meeting their names here
// means a wrong method. An unknown name under the prefix falls through to the 404 at the end.
Response ScoreService::answer(const Request& request) const {
    const bool isGet = request.method == "GET" || request.method == "HEAD";
    if (request.path.starts_with(sitePrefix)) {
        const auto name = request.path.substr(sitePrefix.size());
        if (name == "zindleSub.php") return wrongMethod("POST");   // a POST went to submit()
        if (name == "zindleGet.php") return wrongMethod("POST");   // a POST went to query()
        if (name == "replay") return wrongMethod("GET, HEAD");     // a GET went to replay()
        if (name == "external.php") {
            if (!isGet) return wrongMethod("GET, HEAD");
            return Response{200, "text/html; charset=utf-8", site.externalPage, {}};
        }
        if (name == "Icon-114x114.png") {
            if (!isGet) return wrongMethod("GET, HEAD");
            return Response{200, "image/png", site.icon, {}};
        }
    }
    if (request.path == "/healthz") return wrongMethod("GET, HEAD");   // a GET went to health()
    if (request.path == "/readyz") return wrongMethod("GET, HEAD");    // a GET went to readiness()
    if (request.path == "/metrics") return isGet ? metrics() : wrongMethod("GET, HEAD");
    return reply(404, "no such page");
}

void ScoreService::submit(const Request& request, Respond respond) const {
    if (!isFormBody(request.contentType)) {
        respond(reply(415, "the body must be application/x-www-form-urlencoded"));
        return;
    }
    // The second argument tells the check whether a token is going to be verified.
    auto checked = checkSubmission(parseForm(request.body), tokens != nullptr);
    if (!checked.value) {
        respond(reply(400, checked.reason));
        return;
    }
    auto score = std::make_shared<Submission>(std::move(*checked.value));
    score->address = request.address;
    if (!tokens) {
        store(std::move(score), std::move(respond));
        return;
    }
    // The check may wait for the Graph: it answers on a thread of its own, not on this one.
    const std::string& token = score->token;
    const std::string& uid = score->uid;
    // score is copied into the callback, not moved, so the Submission that token and uid refer to
    // stays alive during this call. The callback moves its captures on, hence mutable, and can
    // therefore run only once.
    tokens->checkThen(token, uid, [this, score, respond = std::move(respond)](TokenVerdict verdict) mutable {
        switch (verdict) {
        case TokenVerdict::Confirmed: store(std::move(score), std::move(respond)); return;
        // Neither this answer nor the next stores anything. They differ for the client: a refusal
        // is final for this token and uid, while an unavailable check is worth another try.
        case TokenVerdict::Refused: respond(reply(403, "the token does not belong to this uid")); return;
        case TokenVerdict::Unavailable: respond(reply(503, "the token cannot be checked now; try again later")); return;
        }
    });
}

// Submissions with a confirmed token and those taken without a token check meet here.
void ScoreService::store(std::shared_ptr<Submission> score, Respond respond) const {
    if (verifier) {
        verifyThenStore(std::move(score), std::move(respond));
        return;
    }
    storeScore(scores, std::move(score), std::move(respond));
}

void ScoreService::verifyThenStore(std::shared_ptr<Submission> score, Respond respond) const {
    // The submission keeps its replay: once verified, it is stored with the score.
    ReplayClaim claim{score->level, score->nutType, score->hundredths, score->replay};
    ClaimSender sender{score->uid, score->address};   // before the answer below takes the score
    // The callback captures the store by reference rather than this, so it depends on the store
    // staying alive and not on the service.
    verifier->check(std::move(claim), std::move(sender), [&store = scores, score = std::move(score), respond = std::move(respond)](
                                          Verifier::Verdict verdict) mutable {
        using Kind = Verifier::Verdict::Kind;
        // Verified, Refused and Busy answer or store within their case and return. Only Unverified
        // breaks out, to the storeScore() call after the switch.
        switch (verdict.kind) {
        case Kind::Verified: {
            // Packed here, on the verification thread, rather than on the store's writer.
            std::string packed = packReplay(*score->replay);
            // Must come after packReplay(), which reads the replay; from here on only the packed
            // form travels with the score.
            score->replay.reset();
            storeScore(store, std::move(score), std::move(respond), std::move(packed));
            return;
        }
        case Kind::Unverified:
            // The score still counts, but is stored without its play: if it becomes the best, a
            // request for its replay gets a 404.
            logProblem("storing an unverified score (uid " + score->uid + ", level " + std::to_string(score->level) +
                       ", nut " + std::to_string(score->nutType) + ", " + play::Score::fromHundredths(score->hundredths).toText() +
                       "): " + verdict.reason);
            break;
        case Kind::Refused: respond(reply(422, verdict.reason)); return;
        case Kind::Busy: {
            Response busy = reply(503, verdict.reason);
            // In seconds. reply() leaves this at 0, so the other 503 answers here carry no retry
            // time.
            busy.retryAfter = 1;
            respond(std::move(busy));
            return;
        }
        }
        storeScore(store, std::move(score), std::move(respond));
    });
}

void ScoreService::query(const Request& request, Respond respond) const {
    if (!isFormBody(request.contentType)) {
        respond(reply(415, "the body must be application/x-www-form-urlencoded"));
        return;
    }
    auto checked = checkQuery(parseForm(request.body));
    if (!checked.value) {
        respond(reply(400, checked.reason));
        return;
    }
    // A reference into checked, so that the uid list can be moved to the store instead of copied.
    Query& list = *checked.value;
    scores.bestThen(list.nutType, list.level, std::move(list.uids),
                   [respond = std::move(respond)](std::vector<BestScore> found, std::string error) {
                       // Tested before found is used: after a failure found may be empty, and
                       // would otherwise be sent as <scores/>, as if nobody had a score. A listed
                       // uid without a score is simply absent from the reply.
                       if (!error.empty()) {
                           logProblem("reading scores: " + error);
                           respond(reply(500, "the scores could not be read"));
                           return;
                       }
                       respond(scoresReply(found));
                   });
}

void ScoreService::replay(const Request& request, Respond respond) const {
    auto checked = checkPlayKey(parseForm(request.query));
    if (!checked.value) {
        respond(reply(400, checked.reason));
        return;
    }
    auto key = std::make_shared<PlayKey>(std::move(*checked.value));
    // The callback shares key, which leaves key->uid readable for the other arguments in whatever
    // order they are evaluated. ifNoneMatch is only a view into the request, so it is copied into
    // a string.
    scores.playThen(key->uid, key->nutType, key->level,
                    [key, known = std::string(request.ifNoneMatch), respond = std::move(respond)](
                        std::optional<StoredPlay> found, std::string error) {
                        if (!error.empty()) {
                            logProblem("reading a replay: " + error);
                            respond(reply(500, "the replay could not be read"));
                            return;
                        }
                        // No score at all and a score kept without its play give the same answer.
                        if (!found || found->replay.empty()) {
                            respond(reply(404, "no replay"));
                            return;
                        }
                        Response response;
                        // The tag and cache time are set before the comparison so that a 304
                        // carries them too. Comparing first also spares unpacking a replay the
                        // client already has.
                        response.etag = playTag(*key, found->hundredths);
                        response.cacheControl = "public, max-age=60";
                        if (!known.empty() && matchesTag(known, response.etag)) {
                            response.status = 304;
                            respond(std::move(response));
                            return;
                        }
                        auto text = unpackReplay(found->replay, maxReplayBytes);
                        if (!text) {
                            logProblem("a stored replay cannot be unpacked (uid " + key->uid + ", level " +
                                       std::to_string(key->level) + ", nut " + std::to_string(key->nutType) + ")");
                            // Built afresh by reply(), so this 404 carries neither the tag nor the
                            // cache time set above.
                            respond(reply(404, "no replay"));
                            return;
                        }
                        response.body = std::move(*text);
                        respond(std::move(response));
                    });
}

void ScoreService::health(Respond respond) const {
    scores.readyThen([respond = std::move(respond)](std::string error) {
        if (error.empty()) {
            respond(reply(200, "ok"));
            return;
        }
        logProblem("health check: " + error);
        respond(reply(503, "the store cannot take a submission now"));
    });
}

// A stage that is switched off (null) cannot make the service unready. The first stage that fails
// answers alone, and the store is then not asked.
void ScoreService::readiness(Respond respond) const {
    // What would turn every submission away now, cheapest first; the store's check last, as it writes.
    if (tokens && !tokens->available()) {
        respond(reply(503, "the Graph cannot be asked now"));
        return;
    }
    if (verifier && !verifier->hasRoom()) {
        respond(reply(503, "the verification queue is full"));
        return;
    }
    scores.readyThen([respond = std::move(respond)](std::string error) {
        respond(error.empty() ? reply(200, "ok") : reply(503, "the store cannot take a submission now"));
    });
}

Response ScoreService::metrics() const {
    Response response;
    // Keeps the "name value" form of the metrics when there is no verifier to count anything.
    response.body = verifier ? verifier->metrics() : std::string("verify off\n");
    return response;
}

} // namespace server
