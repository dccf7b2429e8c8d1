#include "server/ScoreService.h"

#include "server/Form.h"
#include "server/ScoreStore.h"
#include "server/ServerLog.h"
#include "server/TokenCheck.h"
#include "server/Verifier.h"
#include "server/Validation.h"

#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>

namespace server {
namespace {

Response reply(int status, std::string line) {
    Response response;
    response.status = status;
    response.body = std::move(line) + "\n";
    return response;
}

Response wrongMethod(std::string_view allow) {
    Response response = reply(405, "method not allowed");
    response.allow = allow;
    return response;
}

bool isFormBody(std::string_view contentType) {
    constexpr std::string_view form = "application/x-www-form-urlencoded";
    const auto type = contentType.substr(0, contentType.find(';'));
    const auto end = type.find_last_not_of(" \t");
    const auto trimmed = end == std::string_view::npos ? std::string_view{} : type.substr(0, end + 1);
    return std::equal(trimmed.begin(), trimmed.end(), form.begin(), form.end(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

struct StringWriter final : pugi::xml_writer {
    std::string text;
    void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
};

Response scoresReply(const std::vector<BestScore>& found) {
    pugi::xml_document document;
    auto declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    auto root = document.append_child("scores");
    for (const auto& score : found) {
        auto user = root.append_child("user");
        user.append_attribute("uid") = score.uid.c_str();
        user.append_child("uid").text() = score.uid.c_str();
        user.append_child("value").text() = formatHundredths(score.hundredths).c_str();
    }
    StringWriter writer;
    writer.text.reserve(128 + found.size() * 64);
    document.save(writer, "", pugi::format_raw);
    return Response{200, "text/xml; charset=utf-8", std::move(writer.text), {}};
}

void storeScore(ScoreStore& store, Submission score, ScoreService::Respond respond) {
    // Answered only once the store has the score durably.
    store.submitThen(std::move(score.uid), score.nutType, score.level, score.hundredths,
                     [respond = std::move(respond)](std::string error) {
                         if (error.empty()) {
                             respond(reply(200, "ok"));
                             return;
                         }
                         logProblem("storing a score: " + error);
                         respond(reply(500, "the score could not be stored"));
                     });
}

} // namespace

SiteFiles SiteFiles::load(const std::string& dir) {
    return SiteFiles{readFile(dir + "/external.html"), readFile(dir + "/Icon-114x114.png")};
}

ScoreService::ScoreService(ScoreStore& scoreStore, TokenCheck* tokenCheck, SiteFiles files, Verifier* replays)
    : store(scoreStore), tokens(tokenCheck), site(std::move(files)), verifier(replays) {}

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
    respond(answer(request));
}

Response ScoreService::handle(const Request& request) const {
    std::promise<Response> answered;
    auto response = answered.get_future();
    handle(request, [&answered](Response given) { answered.set_value(std::move(given)); });
    return response.get();
}

Response ScoreService::answer(const Request& request) const {
    const bool isGet = request.method == "GET" || request.method == "HEAD";
    if (request.path.starts_with(sitePrefix)) {
        const auto name = request.path.substr(sitePrefix.size());
        if (name == "zindleSub.php") return wrongMethod("POST");   // a POST went to submit()
        if (name == "zindleGet.php") return wrongMethod("POST");   // a POST went to query()
        if (name == "external.php") {
            if (!isGet) return wrongMethod("GET, HEAD");
            return Response{200, "text/html; charset=utf-8", site.externalPage, {}};
        }
        if (name == "Icon-114x114.png") {
            if (!isGet) return wrongMethod("GET, HEAD");
            return Response{200, "image/png", site.icon, {}};
        }
    }
    if (request.path == "/healthz") return isGet ? health() : wrongMethod("GET, HEAD");
    if (request.path == "/metrics") return isGet ? metrics() : wrongMethod("GET, HEAD");
    return reply(404, "no such page");
}

void ScoreService::submit(const Request& request, Respond respond) const {
    if (!isFormBody(request.contentType)) {
        respond(reply(415, "the body must be application/x-www-form-urlencoded"));
        return;
    }
    auto checked = checkSubmission(parseForm(request.body), tokens != nullptr);
    if (!checked.value) {
        respond(reply(400, checked.reason));
        return;
    }
    Submission& score = *checked.value;

    if (tokens) {
        switch (tokens->check(score.token, score.uid)) {
        case TokenVerdict::Confirmed: break;
        case TokenVerdict::Refused: respond(reply(403, "the token does not belong to this uid")); return;
        case TokenVerdict::Unavailable: respond(reply(503, "the token cannot be checked now; try again later")); return;
        }
    }

    if (verifier) {
        verifyThenStore(std::move(score), std::move(respond));
        return;
    }
    storeScore(store, std::move(score), std::move(respond));
}

void ScoreService::verifyThenStore(Submission score, Respond respond) const {
    ReplayClaim claim{score.level, score.nutType, score.hundredths, std::move(score.replay)};
    score.replay.reset();
    verifier->check(std::move(claim), [&store = store, score = std::move(score), respond = std::move(respond)](
                                          Verifier::Verdict verdict) mutable {
        using Kind = Verifier::Verdict::Kind;
        switch (verdict.kind) {
        case Kind::Verified: break;
        case Kind::Unverified:
            logProblem("storing an unverified score (uid " + score.uid + ", level " + std::to_string(score.level) +
                       ", nut " + std::to_string(score.nutType) + ", " + formatHundredths(score.hundredths) +
                       "): " + verdict.reason);
            break;
        case Kind::Refused: respond(reply(422, verdict.reason)); return;
        case Kind::Busy: {
            Response busy = reply(503, verdict.reason);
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
    Query& list = *checked.value;
    store.bestThen(list.nutType, list.level, std::move(list.uids),
                   [respond = std::move(respond)](std::vector<BestScore> found, std::string error) {
                       if (!error.empty()) {
                           logProblem("reading scores: " + error);
                           respond(reply(500, "the scores could not be read"));
                           return;
                       }
                       respond(scoresReply(found));
                   });
}

Response ScoreService::health() const {
    try {
        store.best(1, 1, {"0"});
    } catch (const std::exception& error) {
        logProblem(std::string("health check: ") + error.what());
        return reply(503, "the store does not answer");
    }
    return reply(200, "ok");
}

Response ScoreService::metrics() const {
    Response response;
    response.body = verifier ? verifier->metrics() : std::string("verify off\n");
    return response;
}

} // namespace server
