/*
 * Settles whether a token belongs to a uid from a cache of earlier answers, or else by an HTTP
 * request to the Graph. check() asks on the calling thread; checkThen() answers a remembered token
 * at once and queues others for the asker threads. Both paths ask through askAndRemember(), which
 * stores the id the Graph gave, and count their verdict in counted(). One mutex guards the cache
 * and is not held during a request. At destruction the askers answer what still waits without
 * asking, then are joined.
 */
#include "server/verify/TokenCheck.h"

#include "server/core/ServerLog.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include <pthread.h>

namespace server {
namespace {

// One deleter serves both libcurl types, so askGraph() frees its handle and header list on every
// return path.
struct CurlCleanup {
    void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// libcurl calls this for each piece of the body and expects back the number of bytes it passed.
// Returning 0 past 65,536 bytes makes the transfer fail, so askGraph() treats an oversized answer
// as the Graph failing: with 60,000 bytes held, a piece of 6,000 ends the request.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
    auto& body = *static_cast<std::string*>(target);
    if (body.size() + size * count > 64 * 1024) return 0;   // no "/me" answer is this long
    body.append(data, size * count);
    return size * count;
}

std::int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A Graph that is down fails every check: one line a second says so, not one per submission.
void logGraphProblem(const std::string& what) {
    static std::atomic<std::int64_t> lastLogged{0};
    const std::int64_t now = steadyMilliseconds();
    std::int64_t last = lastLogged.load();
    // When several threads fail at the same moment, the exchange lets one of them log; the others
    // find lastLogged changed and stay silent.
    if (now - last < 1000 || !lastLogged.compare_exchange_strong(last, now)) return;
    logProblem("asking the Graph for /me: " + what);
}

} // namespace

GraphTokenCheck::GraphTokenCheck(Options givenOptions)
    : options(std::move(givenOptions)), waiting(options.maxWaiting),
      turnedAway(options.turnAwayAfter, options.maxTurnedAway, [](Check& item) { item.done(TokenVerdict::Unavailable); },
                 "graph-turn-away") {
    while (!options.graphAddress.empty() && options.graphAddress.back() == '/') options.graphAddress.pop_back();
    // The askers start last, because they read the trimmed address and the other members as soon
    // as they run.
    for (int i = 0; i < std::max(1, options.askers); ++i) askers.emplace_back([this] { askLoop(); });
}

GraphTokenCheck::~GraphTokenCheck() {
    stopping = true;   // what still waits is answered Unavailable, not asked
    waiting.close();
    // A request already under way is not cut short, so this join can last about as long as
    // options.timeout.
    for (auto& asker : askers) asker.join();
}

TokenVerdict GraphTokenCheck::check(const std::string& token, const std::string& uid) {
    if (const auto verdict = remembered(token, uid)) {
        cacheHits.add();
        return counted(*verdict);
    }
    cacheMisses.add();
    return counted(askAndRemember(token, uid));
}

void GraphTokenCheck::checkThen(const std::string& token, const std::string& uid,
                                std::function<void(TokenVerdict)> done) {
    if (const auto verdict = remembered(token, uid)) {
        cacheHits.add();
        done(counted(*verdict));
        return;
    }
    cacheMisses.add();
    Check item{token, uid, std::move(done)};
    if (!waiting.push(item)) {
        logProblem("the Graph checks are all busy: a submission was turned away");
        // Counted here, because the callback turnedAway runs later only answers.
        counted(TokenVerdict::Unavailable);
        turnedAway.hold(std::move(item));
    }
}

// The enum's order picks the counter, and counts() reads the three by position, so reordering
// TokenVerdict means changing counts() too.
TokenVerdict GraphTokenCheck::counted(TokenVerdict verdict) {
    verdicts[static_cast<std::size_t>(verdict)].add();
    return verdict;
}

TokenCounts GraphTokenCheck::counts() const {
    TokenCounts now{verdicts[0].read(), verdicts[1].read(), verdicts[2].read(), cacheHits.read(), cacheMisses.read(), 0};
    std::lock_guard lock(mutex);
    // Includes expired entries, which stay until askAndRemember() purges or replaces them.
    now.cacheEntries = cache.size();
    return now;
}

void GraphTokenCheck::askLoop() {
    pthread_setname_np(pthread_self(), "graph-check");
    std::vector<Check> batch;
    while (waiting.take(batch, 1))
        for (Check& item : batch) {
            // Another asker may have had the same token answered meanwhile.
            auto verdict = remembered(item.token, item.uid);
            // One that waited as long as a Graph request may take is answered at once: its client
            // has likely given up, and the rest of the queue should not wait for it.
            const bool late = std::chrono::steady_clock::now() - item.queued > options.timeout;
            // With the default timeout of 5,000 ms, a check queued 5,200 ms ago gets Unavailable
            // unless the cache holds its answer by now. This path leaves lastFailed alone, so
            // waiting too long is not taken for a Graph failure.
            if (!verdict) verdict = stopping || late ? TokenVerdict::Unavailable : askAndRemember(item.token, item.uid);
            item.done(counted(*verdict));
        }
}

// An unexpired entry answers for whatever uid is asked: a token stored as belonging to u1 is
// Refused for u2 without a new request. Nothing is returned for an unknown or expired token.
std::optional<TokenVerdict> GraphTokenCheck::remembered(const std::string& token, const std::string& uid) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex);
    const auto cached = cache.find(token);
    if (cached != cache.end() && cached->second.expires > now)
        return cached->second.uid == uid ? TokenVerdict::Confirmed : TokenVerdict::Refused;
    return std::nullopt;
}

// Failed at 50,000 ms and last answered at 49,000, the check reports unavailable at 55,000 but
// available again at 60,000, so a quiet service does not stay unready on one old failure.
bool GraphTokenCheck::available() const {
    const std::int64_t failed = lastFailed.load();
    const bool failing = failed > lastAnswered.load() && steadyMilliseconds() - failed < 10'000;
    return !failing && waiting.size() < options.maxWaiting;
}

TokenVerdict GraphTokenCheck::askAndRemember(const std::string& token, const std::string& uid) {
    const auto id = askGraph(token);
    (id ? lastAnswered : lastFailed) = steadyMilliseconds();
    // A failure is not cached, so the next check of this token asks again. A refusal counts as an
    // answer above, since it shows the Graph is working.
    if (!id) return TokenVerdict::Unavailable;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex);
        // Expired entries go first; if the cache is still full it is emptied, which costs each
        // token one new request but keeps memory bounded.
        if (cache.size() >= options.maxEntries) {
            std::erase_if(cache, [&](const auto& entry) { return entry.second.expires <= now; });
            if (cache.size() >= options.maxEntries) cache.clear();
        }
        cache[token] = Entry{*id, now + (id->empty() ? options.refusedFor : options.confirmedFor)};
    }
    // A token of another uid is Refused here, yet stays cached for confirmedFor under its real
    // owner.
    return !id->empty() && *id == uid ? TokenVerdict::Confirmed : TokenVerdict::Refused;
}

std::optional<std::string> GraphTokenCheck::askGraph(const std::string& token) {
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    if (!curl) return std::nullopt;
    // The token travels in a header, so it stays out of addresses that proxies and logs record.
    std::unique_ptr<curl_slist, CurlCleanup> headers(
        curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str()));
    const std::string address = options.graphAddress + "/me?fields=id";
    std::string body;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    // Keeps libcurl from using signals for timeouts, which is unsuitable in a process with many
    // threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeout.count()));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    const auto asked = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(curl.get());
    graphLatency.observe(std::chrono::steady_clock::now() - asked);
    if (code != CURLE_OK) {
        logGraphProblem(error[0] ? error : curl_easy_strerror(code));
        return std::nullopt;
    }
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // Only a 4xx is the Graph's word on the token. A redirect (an http address answered by its
    // https twin, say) is not followed, since it would carry the token elsewhere: like a 5xx, it
    // is the Graph failing, and is not remembered.
    if (status >= 400 && status < 500 && status != 429) return std::string{};
    // A 429 lands here too: it speaks of the request rate, not of the token, so it must not be
    // remembered as a refusal.
    if (status != 200) {
        logGraphProblem("status " + std::to_string(status));
        return std::nullopt;
    }
    // Without exceptions, malformed JSON yields a discarded value that is not an object, so it
    // falls through to the log line below.
    const auto answer = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (answer.is_object() && answer.contains("id") && answer["id"].is_string())
        return answer["id"].get<std::string>();
    logGraphProblem("an answer without an id");
    return std::nullopt;
}

} // namespace server
