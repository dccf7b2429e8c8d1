/*
 * Turns a parsed HTTP request into a Response, handed to a callback because the token check, the
 * verifier and the store may answer later and on another thread. A submission passes the form
 * check, the token check, the replay check and the store in that order; each stage either refuses
 * it and counts the reason, or hands the same shared submission on. Reads of scores, replays,
 * places and records go to the store, while fixed pages, wrong methods and metrics are answered at
 * once. The handlers are const: what they change is the refusal counters and the flag of a failing
 * store. Pending callbacks hold this service by pointer or reference, so it has to outlive them.
 */
#include "server/service/ScoreService.h"

#include "server/core/Form.h"
#include "server/store/ReplayPack.h"
#include "server/store/ScoreStore.h"
#include "server/core/ServerLog.h"
#include "server/verify/TokenCheck.h"
#include "server/verify/Verifier.h"
#include "server/core/Validation.h"
#include "platform/BuildIdentity.h"
#include "play/PlayVersion.h"
#include "play/Score.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <sstream>
#include <stdexcept>

namespace server {
namespace {

// Leaves every field but status and body at Response's defaults; a caller that needs more, such as
// a retry delay, sets it on the result.
Response reply(int status, std::string line) {
    Response response;
    response.status = status;
    response.body = std::move(line) + "\n";
    return response;
}

// HTTP requires a 405 to list the methods that would work, so the caller has to name them here.
Response wrongMethod(std::string_view allow) {
    Response response = reply(405, "method not allowed");
    response.allow = allow;
    return response;
}

// Compares the media type alone, without regard to ASCII case. "Application/X-WWW-Form-Urlencoded
// ; charset=UTF-8" is cut at the semicolon, loses its trailing space and matches. A blank in front
// is not trimmed, so such a value fails, as an empty one does.
bool isFormBody(std::string_view contentType) {
    constexpr std::string_view form = "application/x-www-form-urlencoded";
    const auto type = contentType.substr(0, contentType.find(';'));
    const auto end = type.find_last_not_of(" \t");
    const auto trimmed = end == std::string_view::npos ? std::string_view{} : type.substr(0, end + 1);
    // The four-iterator std::equal also compares the lengths, so a mere prefix of the form type
    // does not pass. Letters are folded by hand to stay independent of the locale, and on one side
    // only, because the constant is lower case already.
    return std::equal(trimmed.begin(), trimmed.end(), form.begin(), form.end(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// Binary mode, because the same function loads the icon. A file that cannot be opened throws; an
// empty one gives an empty string.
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
    // No scores found is an ordinary answer with status 200, not an error.
    if (found.empty()) {
        text = std::string(declaration) + "<scores/>";
        return response;
    }
    // Room for the whole text in one allocation. The outer tags take 17 of the 20 bytes. The
    // markup of one user takes 11 + 7 + 13 + 15 = 46 of the 56, which leaves 10 for the value, and
    // the uid is written twice. A longer value costs a reallocation and nothing else, but markup
    // added below should be added to these numbers too.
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
// failing: whether the last answer of the store was a failure, so that the first success after
// failures says so once, whatever the limit left out of them.
void storeScore(ScoreStore& store, Counter& failures, std::atomic<bool>& failing, std::shared_ptr<Submission> score,
                ScoreService::Respond respond, std::string packedReplay = {}) {
    // Answered only once the store has the score durably; a failure is the store's state (a full
    // disk, a database that went away), so the client is told to try again later.
    store.submitThen({std::move(score->uid), score->nutType, score->level, score->hundredths, std::move(packedReplay)},
                     [&failures, &failing, respond = std::move(respond)](Outcome stored) {
                         // failures and failing are references to members of the ScoreService, so
                         // the service must still exist when the store calls back. A score that is
                         // no new best arrives here as a success too; metrics() tells the two
                         // apart by the store's own counters.
                         if (stored) {
                             // exchange() reads the flag and clears it in one step, so when
                             // several stores succeed at the same moment after a failure, one of
                             // them writes the notice.
                             if (failing.exchange(false)) logAlways(Severity::Notice, "storing scores works again");
                             respond(reply(200, "ok"));
                             return;
                         }
                         // Counted before the answer is given, so a client that has its 503 finds
                         // it in the metrics already.
                         failures.add();
                         failing = true;
                         logProblem("storing a score: " + stored.reason());
                         respond(reply(503, "the score could not be stored now; try again later"));
                     });
}

// A stored score's tag: it changes whenever the score (and with it the replay) does.
std::string playTag(const PlayKey& key, std::int64_t hundredths) {
    // The quotes are part of an HTTP entity tag, and matchesTag() compares them as well. Uid 42,
    // nut 1, level 3 and 1250 hundredths give "42.1.3.1250", quotes included.
    return "\"" + key.uid + "." + std::to_string(key.nutType) + "." + std::to_string(key.level) + "." +
           std::to_string(hundredths) + "\"";
}

// Whether an If-None-Match list names tag (weakly compared, as for a GET) or is "*" (the whole
// value: a star inside a list or a tag is no wildcard).
bool matchesTag(std::string_view list, std::string_view tag) {
    // Blanks around the whole value are ignored for the star. If first is found, last is too, so
    // the length last - first + 1 is at least 1.
    const auto first = list.find_first_not_of(" \t");
    const auto last = list.find_last_not_of(" \t");
    if (first != std::string_view::npos && list.substr(first, last - first + 1) == "*") return true;
    // Takes one item per round. For W/"a", "b" the first round compares "a" and the second "b".
    // Splitting at every comma, even inside quotes, is enough here because the tags playTag()
    // makes contain none.
    while (!list.empty()) {
        const auto comma = list.find(',');
        auto item = list.substr(0, comma);
        // Without a further comma the list becomes empty, which ends the loop after this item.
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        // The weak mark is removed from the client's item only, since playTag() makes tags without
        // one.
        if (item.starts_with("W/")) item.remove_prefix(2);
        if (item == tag) return true;
    }
    return false;
}

// Indexed by the numeric value of Refusal, with the same index as the refusals counters, so the
// order has to follow that enumeration. The array's size is fixed: one name too many does not
// compile, but one too few leaves an empty label.
constexpr std::array<std::string_view, ScoreService::refusalCount> refusalNames = {
    "bad_request", "not_form", "token_refused", "graph_unavailable", "replay_refused", "verify_busy", "store_failed"};

// In this writer and the ones below, family() opens a metric and the samples after it belong to
// it. The Prometheus text format wants the lines of one family together, so a new sample goes
// right behind its own family.
void writeVerification(MetricsText& text, const Verifier* verifier) {
    // The same families in every mode, so that a dashboard need not know which one runs.
    static const Histogram none{waitBuckets};
    // Taken once, so every figure below comes from the same call. Without a verifier a default
    // Counts stands in.
    const Verifier::Counts counts = verifier ? verifier->counts() : Verifier::Counts{};
    text.family("quillaby_scores_verify_mode", "gauge", "The --verify mode: 1 for the one in force.");
    for (const auto mode : {VerifyMode::Required, VerifyMode::Advisory, VerifyMode::Off}) {
        // One of the three samples is 1 and the others are 0. A missing verifier means Off, which
        // is how the program's start leaves it in that mode.
        const bool inForce = verifier ? verifier->mode() == mode : mode == VerifyMode::Off;
        text.sample("quillaby_scores_verify_mode", {{"mode", nameOf(mode)}}, std::uint64_t{inForce});
    }
    text.family("quillaby_scores_verify_threads", "gauge", "Threads that play replays.");
    text.sample("quillaby_scores_verify_threads", verifier ? verifier->threadCount() : 0);
    text.family("quillaby_scores_verify_queue_limit", "gauge", "Replays that may wait for a verification thread.");
    text.sample("quillaby_scores_verify_queue_limit", verifier ? verifier->queueLimit() : 0);
    text.family("quillaby_scores_verify_queue_length", "gauge", "Replays waiting for a verification thread now.");
    text.sample("quillaby_scores_verify_queue_length", counts.queued);
    text.family("quillaby_scores_verifications_total", "counter",
                "Replays judged: verified, refused (required), or let through unverified (advisory).");
    text.sample("quillaby_scores_verifications_total", {{"outcome", "verified"}}, counts.verified);
    text.sample("quillaby_scores_verifications_total", {{"outcome", "refused"}}, counts.refused);
    text.sample("quillaby_scores_verifications_total", {{"outcome", "unverified"}}, counts.unverified);
    text.family("quillaby_scores_verify_busy_total", "counter",
                "Submissions turned away with 503 because the verification queue was full, or the service stopping.");
    text.sample("quillaby_scores_verify_busy_total", counts.busy);
    text.family("quillaby_scores_verify_wait_seconds", "histogram", "How long a played replay waited for a thread.");
    // Without a verifier an empty histogram with the same kind of buckets is written, so the
    // series exist with zero counts. It is static because it never changes.
    text.histogram("quillaby_scores_verify_wait_seconds", verifier ? verifier->waits() : none);
    // A second empty histogram, because play times have bucket bounds of their own.
    static const Histogram nonePlayed{playBuckets};
    text.family("quillaby_scores_verify_play_seconds", "histogram", "How long a replay took to play.");
    text.histogram("quillaby_scores_verify_play_seconds", verifier ? verifier->plays() : nonePlayed);
}

void writeTokens(MetricsText& text, const TokenCheck* tokens) {
    // Without a token check the families are still written from a default TokenCounts, so the
    // series do not come and go with the option.
    const TokenCounts counts = tokens ? tokens->counts() : TokenCounts{};
    text.family("quillaby_scores_token_checks_total", "counter",
                "Token checks of submissions, by verdict (none with --trust-uids).");
    text.sample("quillaby_scores_token_checks_total", {{"outcome", "confirmed"}}, counts.confirmed);
    text.sample("quillaby_scores_token_checks_total", {{"outcome", "refused"}}, counts.refused);
    text.sample("quillaby_scores_token_checks_total", {{"outcome", "unavailable"}}, counts.unavailable);
    text.family("quillaby_scores_token_cache_hits_total", "counter", "Token checks answered from the cache.");
    text.sample("quillaby_scores_token_cache_hits_total", counts.cacheHits);
    text.family("quillaby_scores_token_cache_misses_total", "counter", "Token checks that had to ask the Graph.");
    text.sample("quillaby_scores_token_cache_misses_total", counts.cacheMisses);
    text.family("quillaby_scores_token_cache_entries", "gauge", "Tokens the cache holds now.");
    text.sample("quillaby_scores_token_cache_entries", counts.cacheEntries);
}

void writeStore(MetricsText& text, const ScoreStore& store) {
    const StoreMetrics& counted = store.metrics();
    text.family("quillaby_scores_store_batch_size", "histogram", "Submissions committed together in one transaction.");
    text.histogram("quillaby_scores_store_batch_size", counted.batchSizes);
    text.family("quillaby_scores_store_commit_seconds", "histogram", "How long a commit of submissions took.");
    text.histogram("quillaby_scores_store_commit_seconds", counted.commitSeconds);
    text.family("quillaby_scores_store_errors_total", "counter", "Commits (write) and queries (read) that failed.");
    text.sample("quillaby_scores_store_errors_total", {{"operation", "write"}}, counted.writeErrors.read());
    text.sample("quillaby_scores_store_errors_total", {{"operation", "read"}}, counted.readErrors.read());
    // These families are left out altogether when the store reports no connection figures, unlike
    // those of the verification, which are written without a verifier too.
    if (const auto pool = store.connections()) {
        text.family("quillaby_scores_db_connections_open", "gauge", "Database connections open now.");
        text.sample("quillaby_scores_db_connections_open", pool->open);
        text.family("quillaby_scores_db_connections_busy", "gauge", "Database connections at work on a batch now.");
        text.sample("quillaby_scores_db_connections_busy", pool->busy);
        text.family("quillaby_scores_db_connections_max", "gauge", "Database connections the service may open.");
        text.sample("quillaby_scores_db_connections_max", pool->most);
        text.family("quillaby_scores_db_index_reloads_total", "counter",
                    "Full loads of the in-memory score index after its notification connection was lost.");
        text.sample("quillaby_scores_db_index_reloads_total", counted.reloads.read());
    }
}

void writeGraph(MetricsText& text, const TokenCheck* tokens) {
    static const Histogram none{latencyBuckets};
    // There are two ways to the empty histogram: no token check at all, or one that keeps no
    // timings and returns null.
    const Histogram* asked = tokens ? tokens->graphSeconds() : nullptr;
    text.family("quillaby_scores_graph_request_seconds", "histogram",
                "How long each request to the Graph took, answered or failed (none with --trust-uids).");
    text.histogram("quillaby_scores_graph_request_seconds", asked ? *asked : none);
}

void writeBuild(MetricsText& text, const ScoreStore& store) {
    text.family("quillaby_scores_build_info", "gauge", "1, labelled with the build's version, commit and play version.");
    // The value is constant; the facts are in the labels, where a query can join them to other
    // series.
    text.sample("quillaby_scores_build_info",
                {{"version", platform::programVersion()}, {"commit", platform::buildCommit()}, {"play_version", play::playVersion()}},
                std::uint64_t{1});
    text.family("quillaby_scores_schema_version", "gauge", "The schema version of the database.");
    // A negative version is raised to 0 before the cast: -1 as an unsigned 64-bit number would
    // show as 18446744073709551615.
    text.sample("quillaby_scores_schema_version", static_cast<std::uint64_t>(std::max(0, store.schemaVersion())));
    text.family("quillaby_scores_scores_held", "gauge", "Best scores held in memory, which queries are answered from.");
    text.sample("quillaby_scores_scores_held", static_cast<std::uint64_t>(store.scoresHeld()));
    if (const auto link = store.feedLink()) {
        text.family("quillaby_scores_feed_linked", "gauge",
                    "PostgreSQL: 1 while the score feed's listener is connected and listening, else 0.");
        text.sample("quillaby_scores_feed_linked", std::uint64_t{link->linked ? 1u : 0u});
        text.family("quillaby_scores_feed_notification_age_seconds", "gauge",
                    "PostgreSQL: how long ago the score feed's last notification arrived (absent before the first).");
        // Before the first notification the family's heading stands without a sample, since an age
        // of 0 would read as one that has just arrived.
        if (link->sinceNotified)
            text.sample("quillaby_scores_feed_notification_age_seconds", {},
                        std::chrono::duration<double>(*link->sinceNotified).count());
    }
}

// The process's own figures, under the names every Prometheus client library gives them.
void writeProcess(MetricsText& text) {
    // If the file cannot be read the text stays empty, no field is collected, and every figure
    // taken from it below is 0 rather than an error.
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which is in parentheses and may hold spaces.
    std::vector<std::string> fields;
    // Searched from the end, because the command's name may itself contain a closing parenthesis.
    // Skipping two characters passes the parenthesis and the space, so fields[0] is field 3, the
    // process's state.
    if (const auto close = stat.rfind(')'); close != std::string::npos) {
        std::istringstream rest(stat.substr(close + 2));
        for (std::string field; rest >> field;) fields.push_back(field);
    }
    // field(14) reads fields[11]. A number past the end gives 0.0, so a short line cannot cause a
    // read out of bounds.
    const auto field = [&fields](std::size_t number) {   // as proc(5) numbers them, from 3
        return number - 3 < fields.size() ? std::strtod(fields[number - 3].c_str(), nullptr) : 0.0;
    };
    // The kernel gives CPU times and the start time in clock ticks. At 100 ticks a second, 250
    // ticks are 2.5 seconds.
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    // The process's start is counted from the boot; the boot's time from the clocks, not from
    // /proc/stat, which a unit with ProcSubset=pid does not show.
    timespec sinceBoot{}, wallClock{};
    // CLOCK_BOOTTIME goes on counting while the machine is suspended, which CLOCK_MONOTONIC does
    // not on Linux; the start time in field 22 is counted from the boot as well.
    clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
    clock_gettime(CLOCK_REALTIME, &wallClock);
    // With the wall clock at 1,000,000 s and 5,000 s since the boot, the boot was at 995,000; a
    // start at tick 20,000 with 100 ticks a second then gives 995,200. It is worked out anew on
    // each call, so the reported start can move a little between calls and follows corrections of
    // the wall clock.
    const double bootTime = (static_cast<double>(wallClock.tv_sec) + static_cast<double>(wallClock.tv_nsec) * 1e-9) -
                            (static_cast<double>(sinceBoot.tv_sec) + static_cast<double>(sinceBoot.tv_nsec) * 1e-9);
    std::size_t openFiles = 0;
    std::error_code error;
    // Uses the overloads that report through error instead of throwing. A folder that cannot be
    // opened counts as 0, and an error on the way ends the count where it stands.
    for (auto entry = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
        ++openFiles;
    // Zeroed first, so a failing getrlimit() is reported as 0. The soft limit is shown, which the
    // program's start raises to the hard one where it can.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);

    text.family("process_cpu_seconds_total", "counter", "User and system CPU time spent in seconds.");
    text.sample("process_cpu_seconds_total", {}, (field(14) + field(15)) / ticks);
    text.family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
    // Field 24 is counted in pages, unlike field 23 below, which is in bytes already. 2,500 pages
    // of 4,096 bytes are 10,240,000 bytes.
    text.sample("process_resident_memory_bytes", {}, field(24) * static_cast<double>(sysconf(_SC_PAGESIZE)));
    text.family("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.");
    text.sample("process_virtual_memory_bytes", {}, field(23));
    text.family("process_open_fds", "gauge", "Number of open file descriptors.");
    // The count is unsigned, so 0 has to stay 0: subtracting 1 from it would wrap to a huge
    // number.
    text.sample("process_open_fds", static_cast<std::uint64_t>(openFiles > 0 ? openFiles - 1 : 0));   // less the listing's own
    text.family("process_max_fds", "gauge", "Maximum number of open file descriptors.");
    text.sample("process_max_fds", static_cast<std::uint64_t>(files.rlim_cur));
    text.family("process_start_time_seconds", "gauge", "Start time of the process since the Unix epoch in seconds.");
    text.sample("process_start_time_seconds", {}, bootTime + field(22) / ticks);
}

} // namespace

// Both files are read into memory once, so a changed file shows only after a restart. If either
// cannot be read, the exception ends the start with exit status 1.
SiteFiles SiteFiles::load(const std::string& dir) {
    return SiteFiles{readFile(dir + "/external.html"), readFile(dir + "/Icon-114x114.png")};
}

// Owns only the site files. The store, the token check and the verifier belong to the caller and
// must live longer than the service. A null token check accepts uids without a token, and a null
// verifier stores scores without looking at their replays.
ScoreService::ScoreService(ScoreStore& scoreStore, TokenCheck* tokenCheck, SiteFiles files, Verifier* replays)
    : scores(scoreStore), tokens(tokenCheck), site(std::move(files)), verifier(replays) {}

// Sends the requests that need a handler of their own to it, by method and path; what is left goes
// to answer(), which also says 405 for a known path with another method. A new endpoint therefore
// needs its name here, in answer() and in endpointOf().
void ScoreService::handle(const Request& request, Respond respond) const {
    // starts_with() has to come before substr(): on a path shorter than the prefix substr() would
    // throw.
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
    // HEAD takes the same way as GET and gets the full Response, body included; nothing here
    // removes the body.
    if ((request.method == "GET" || request.method == "HEAD") && request.path.starts_with(sitePrefix) &&
        request.path.substr(sitePrefix.size()) == "replay") {
        replay(request, std::move(respond));
        return;
    }
    if ((request.method == "GET" || request.method == "HEAD") && request.path.starts_with(sitePrefix) &&
        request.path.substr(sitePrefix.size()) == "place") {
        // place() returns its answer instead of taking the callback, so respond runs here, on the
        // calling thread.
        respond(place(request));
        return;
    }
    if (request.method == "POST" && request.path.starts_with(sitePrefix) &&
        request.path.substr(sitePrefix.size()) == "records") {
        records(request, std::move(respond));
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
    respond(answer(request));
}

// The blocking form, for a caller that wants the answer as a return value. It must not run on a
// thread that the answer itself depends on, or it waits for ever.
Response ScoreService::handle(const Request& request) const {
    std::promise<Response> answered;
    auto response = answered.get_future();
    // The promise is captured by reference, which works because get() below holds this frame until
    // the answer is there. The callback may be called once only: a second set_value() would throw.
    handle(request, [&answered](Response given) { answered.set_value(std::move(given)); });
    return response.get();
}

// Handles what handle() did not send elsewhere. The name is looked at before the method, so a
// known path with a wrong method gets 405 and an unknown path 404.
Response ScoreService::answer(const Request& request) const {
    const bool isGet = request.method == "GET" || request.method == "HEAD";
    if (request.path.starts_with(sitePrefix)) {
        const auto name = request.path.substr(sitePrefix.size());
        if (name == "zindleSub.php") return wrongMethod("POST");   // a POST went to submit()
        if (name == "zindleGet.php") return wrongMethod("POST");   // a POST went to query()
        if (name == "replay") return wrongMethod("GET, HEAD");     // a GET went to replay()
        if (name == "place") return wrongMethod("GET, HEAD");      // a GET went to place()
        if (name == "records") return wrongMethod("POST");         // a POST went to records()
        // Despite its name this is a fixed page, external.html as it was read at the start.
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

// The cheap checks of the body come first, so a malformed submission reaches neither the token
// check nor the verifier. Each refusal is counted and then answered; exactly one stage gets to use
// respond.
void ScoreService::submit(const Request& request, Respond respond) const {
    if (!isFormBody(request.contentType)) {
        refuse(Refusal::NotForm);
        respond(reply(415, "the body must be application/x-www-form-urlencoded"));
        return;
    }
    // The second argument says whether a token check follows; without one the submission goes
    // straight to store().
    auto checked = checkSubmission(parseForm(request.body), tokens != nullptr);
    if (!checked.value) {
        refuse(Refusal::BadRequest);
        respond(reply(400, checked.reason));
        return;
    }
    // Shared, because the callbacks of the later stages go on using the submission after this
    // function has returned.
    auto score = std::make_shared<Submission>(std::move(*checked.value));
    // Taken from the request and not from the form; verifyThenStore() passes it to the verifier as
    // part of the sender.
    score->address = request.address;
    if (!tokens) {
        store(std::move(score), std::move(respond));
        return;
    }
    // The check may wait for the Graph: it answers on a thread of its own, not on this one.
    const std::string& token = score->token;
    const std::string& uid = score->uid;
    // score is copied into the callback, not moved: token and uid refer into the submission and
    // are arguments of the same call, and the local pointer keeps them valid while checkThen()
    // runs. The callback is mutable because it moves score and respond out, so it can serve one
    // verdict only.
    tokens->checkThen(token, uid, [this, score, respond = std::move(respond)](TokenVerdict verdict) mutable {
        // A refusal is final for this token and gets 403. A check that could not be made says
        // nothing about the token, so it gets 503 and its own counter.
        switch (verdict) {
        case TokenVerdict::Confirmed: store(std::move(score), std::move(respond)); return;
        case TokenVerdict::Refused:
            refuse(Refusal::TokenRefused);
            respond(reply(403, "the token does not belong to this uid"));
            return;
        case TokenVerdict::Unavailable:
            refuse(Refusal::GraphUnavailable);
            respond(reply(503, "the token cannot be checked now; try again later"));
            return;
        }
    });
}

// Reached once the uid is accepted, either by a confirmed token or because tokens are not checked.
void ScoreService::store(std::shared_ptr<Submission> score, Respond respond) const {
    if (verifier) {
        verifyThenStore(std::move(score), std::move(respond));
        return;
    }
    // No replay is passed here, so the score is kept without one and replay() will answer 404 for
    // it.
    storeScore(scores, refusals[static_cast<std::size_t>(Refusal::StoreFailed)], storeFailing, std::move(score), std::move(respond));
}

void ScoreService::verifyThenStore(std::shared_ptr<Submission> score, Respond respond) const {
    // The submission keeps its replay: once verified, it is stored with the score.
    ReplayClaim claim{score->level, score->nutType, score->hundredths, score->replay};
    // The callback below takes over the score pointer, so whatever the verifier needs is copied
    // out of the submission first.
    ClaimSender sender{score->uid, score->address};   // before the answer below takes the score
    verifier->check(std::move(claim), std::move(sender), [this, score = std::move(score), respond = std::move(respond)](
                                          Verifier::Verdict verdict) mutable {
        using Kind = Verifier::Verdict::Kind;
        // Three of the verdicts finish inside the switch. Unverified alone leaves it by break and
        // reaches the storeScore() call at the end.
        switch (verdict.kind) {
        case Kind::Verified: {
            // Packed here, on the verification thread, rather than on the store's writer.
            std::string packed = packReplay(*score->replay);
            // The unpacked text is let go before the wait for the store, which needs the packed
            // copy only. This has to stay after packReplay(), which reads it.
            score->replay.reset();
            storeScore(scores, refusals[static_cast<std::size_t>(Refusal::StoreFailed)], storeFailing, std::move(score), std::move(respond),
                       std::move(packed));
            return;
        }
        case Kind::Unverified:
            // The log entry names the score and the reason, because the client is answered as for
            // any other stored score and learns nothing of it.
            logProblem("storing an unverified score (uid " + score->uid + ", level " + std::to_string(score->level) +
                       ", nut " + std::to_string(score->nutType) + ", " + play::Score::fromHundredths(score->hundredths).toText() +
                       "): " + verdict.reason);
            break;
        case Kind::Refused:
            refuse(Refusal::ReplayRefused);
            // The verifier's reason goes to the client word for word, so its wording is part of
            // the service's answers.
            respond(reply(422, verdict.reason));
            return;
        case Kind::Busy: {
            refuse(Refusal::VerifyBusy);
            Response busy = reply(503, verdict.reason);
            // The one 503 here that sets a retry delay; the others leave it to the client when to
            // ask again.
            busy.retryAfter = 1;
            respond(std::move(busy));
            return;
        }
        }
        // Only unverified scores arrive here. They are stored without their replay, so a stored
        // replay is one that was verified.
        storeScore(scores, refusals[static_cast<std::size_t>(Refusal::StoreFailed)], storeFailing, std::move(score), std::move(respond));
    });
}

// Bad requests are not passed to refuse() here or in the other reads: those counters are about
// submissions.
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
    // A reference into checked, from which only the uids are moved; the nut type and the level are
    // passed as they are.
    Query& list = *checked.value;
    scores.bestThen(list.nutType, list.level, std::move(list.uids),
                   [respond = std::move(respond)](std::vector<BestScore> found, Outcome read) {
                       // Has to be looked at before found: after a failed read an empty list would
                       // otherwise be sent as "no scores", with status 200.
                       if (!read) {
                           // The store's state (a database down or not answering in time): the
                           // client, or a balancer in front, may ask again.
                           logProblem("reading scores: " + read.reason());
                           respond(reply(503, "the scores could not be read now; try again later"));
                           return;
                       }
                       respond(scoresReply(found));
                   });
}

// Answers in two steps: first from the scores in memory, which settles a missing score and an
// unchanged tag, then from the stored play.
void ScoreService::replay(const Request& request, Respond respond) const {
    auto checked = checkPlayKey(parseForm(request.query));
    if (!checked.value) {
        respond(reply(400, checked.reason));
        return;
    }
    // Shared with the callback below, which needs the key for the tag and the log after this
    // function has returned.
    auto key = std::make_shared<PlayKey>(std::move(*checked.value));
    // The in-memory index answers what needs no stored play: no score at all, and a tag the
    // client already holds, so that only a replay to be sent reaches the store's readers.
    std::vector<BestScore> best;
    // best() reports a failure by throwing, while playThen() below hands its callback an Outcome;
    // both end in the same 503.
    try {
        best = scores.best(key->nutType, key->level, {key->uid});
    } catch (const StoreError& error) {
        logProblem(std::string("reading a replay: ") + error.what());
        respond(reply(503, "the replay could not be read now; try again later"));
        return;
    }
    if (best.empty()) {
        respond(reply(404, "no replay"));
        return;
    }
    if (!request.ifNoneMatch.empty() && matchesTag(request.ifNoneMatch, playTag(*key, best.front().hundredths))) {
        Response response;
        response.status = 304;
        // A 304 repeats the tag and the caching rule that the full answer would carry, so that the
        // client's copy is renewed for another 60 seconds.
        response.etag = playTag(*key, best.front().hundredths);
        response.cacheControl = "public, max-age=60";
        respond(std::move(response));
        return;
    }
    // The client's tags are copied into a string, since the request is only borrowed and the
    // callback may run after it is gone.
    scores.playThen(key->uid, key->nutType, key->level,
                    [key, known = std::string(request.ifNoneMatch), respond = std::move(respond)](
                        std::optional<StoredPlay> found, Outcome read) {
                        if (!read) {
                            logProblem("reading a replay: " + read.reason());
                            respond(reply(503, "the replay could not be read now; try again later"));
                            return;
                        }
                        // A score can exist without a replay, when it was stored unverified or
                        // with verification off; the client gets the same 404 as for no score.
                        if (!found || found->replay.empty()) {
                            respond(reply(404, "no replay"));
                            return;
                        }
                        Response response;
                        // The tag is made from the score read together with the replay, not from
                        // the one in memory: a new best may have arrived between the two reads,
                        // and a tag of another score would then mark this replay.
                        response.etag = playTag(*key, found->hundredths);
                        response.cacheControl = "public, max-age=60";
                        // Compared again for the same reason: the tag that did not match the score
                        // in memory may match the one just read.
                        if (!known.empty() && matchesTag(known, response.etag)) {
                            response.status = 304;
                            respond(std::move(response));
                            return;
                        }
                        // maxReplayBytes bounds the unpacked text, however small the packed form
                        // is.
                        auto text = unpackReplay(found->replay, maxReplayBytes);
                        if (!text) {
                            // The client sees the same 404 as for a score without a replay, so
                            // this entry is what tells the two cases apart.
                            logProblem("a stored replay cannot be unpacked (uid " + key->uid + ", level " +
                                       std::to_string(key->level) + ", nut " + std::to_string(key->nutType) + ")");
                            respond(reply(404, "no replay"));
                            return;
                        }
                        response.body = std::move(*text);
                        respond(std::move(response));
                    });
}

// Works on the calling thread and returns its answer; a failing store arrives as an exception and
// becomes a 503.
Response ScoreService::place(const Request& request) const {
    auto checked = checkPlayKey(parseForm(request.query));
    if (!checked.value) return reply(400, checked.reason);
    const PlayKey& key = *checked.value;
    std::optional<ScorePlace> found;
    try {
        found = scores.place(key.uid, key.nutType, key.level);
    } catch (const StoreError& failure) {
        logProblem(std::string("reading a place: ") + failure.what());
        return reply(503, "the place could not be read now; try again later");
    }
    // No score of this uid for this nut and level is a 404, while a failed read has been answered
    // above.
    if (!found) return reply(404, "no score");
    // Only the asker's own figures: no other player's uid or score is in the answer.
    Response response{200, "text/xml; charset=utf-8", {}, {}};
    // Uid 42 in place 5 of 120 for nut 1 and level 3 gives uid="42" nut="1" lvl="3" rank="5"
    // of="120", followed by the value. As in scoresReply(), digits need no escaping.
    response.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><place uid=\"" + key.uid + "\" nut=\"" +
                    std::to_string(key.nutType) + "\" lvl=\"" + std::to_string(key.level) + "\" rank=\"" +
                    std::to_string(found->place) + "\" of=\"" + std::to_string(found->of) + "\" value=\"" +
                    play::Score::fromHundredths(found->hundredths).toText() + "\"/>";
    response.cacheControl = "no-store";   // a place moves with every better score of anyone
    return response;
}

void ScoreService::records(const Request& request, Respond respond) const {
    if (!isFormBody(request.contentType)) {
        respond(reply(415, "the body must be application/x-www-form-urlencoded"));
        return;
    }
    // Told, as in submit(), whether a token check follows.
    auto checked = checkOwnRecords(parseForm(request.body), tokens != nullptr);
    if (!checked.value) {
        respond(reply(400, checked.reason));
        return;
    }
    auto asked = std::make_shared<OwnRecords>(std::move(*checked.value));
    // One body for both ways, with and without a token check. It captures the question by value,
    // so the copy kept in the token callback stays valid after this function returns, and the
    // records are read only when it is called.
    const auto answer = [this, asked](Respond answerWith) {
        std::vector<PairBest> found;
        try {
            found = scores.bests(asked->uid);
        } catch (const StoreError& failure) {
            logProblem(std::string("reading a player's records: ") + failure.what());
            answerWith(reply(503, "the records could not be read now; try again later"));
            return;
        }
        Response response{200, "text/xml; charset=utf-8", {}, {}};
        std::string& text = response.body;
        text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><records uid=\"" + asked->uid + "\">";
        // A player without any score gets an empty records element and status 200, unlike place(),
        // which answers 404.
        for (const auto& best : found)
            text += "<record nut=\"" + std::to_string(best.nutType) + "\" lvl=\"" + std::to_string(best.level) +
                    "\" value=\"" + play::Score::fromHundredths(best.hundredths).toText() + "\"/>";
        text += "</records>";
        response.cacheControl = "no-store";
        answerWith(std::move(response));
    };
    if (!tokens) {
        answer(std::move(respond));
        return;
    }
    // A player's own records need that player's token, as a submission does.
    tokens->checkThen(asked->token, asked->uid, [answer, respond = std::move(respond)](TokenVerdict verdict) mutable {
        // The same statuses as in submit(), but without refuse(), as no submission is turned away
        // here.
        switch (verdict) {
        case TokenVerdict::Confirmed: answer(std::move(respond)); return;
        case TokenVerdict::Refused: respond(reply(403, "the token does not belong to this uid")); return;
        case TokenVerdict::Unavailable: respond(reply(503, "the token cannot be checked now; try again later")); return;
        }
    });
}

void ScoreService::health(Respond respond) const {
    // Liveness: this process answers. Not the database: a probe that restarts on failure would
    // restart every instance during an outage, and a restarted one cannot start until it is back,
    // while a running one goes on answering queries from memory. /readyz is the store's.
    respond(reply(200, "ok"));
}

void ScoreService::readiness(Respond respond) const {
    // What would turn every submission away now, cheapest first; the store's check last, as it writes.
    if (tokens && !tokens->available()) {
        respond(reply(503, "the Graph cannot be asked now"));
        return;
    }
    // Without a verifier there is no queue that could be full, so this step is passed over.
    if (verifier && !verifier->hasRoom()) {
        respond(reply(503, "the verification queue is full"));
        return;
    }
    // The store answers through a callback, so the reply may come after this function has
    // returned. Its reason goes to the log and not to the client, who gets a fixed text.
    scores.readyThen([respond = std::move(respond)](Outcome ready) {
        if (ready) {
            respond(reply(200, "ok"));
            return;
        }
        logProblem("readiness check: " + ready.reason());
        respond(reply(503, "the store cannot take a submission now"));
    });
}

// Looks at the path and not at the method, so a GET of zindleSub.php is a Submit as well. Unknown
// paths all become Other, which keeps the set of values fixed whatever clients ask for. The names
// have to match those in handle() and answer().
Endpoint ScoreService::endpointOf(std::string_view path) {
    if (path.starts_with(sitePrefix)) {
        const auto name = path.substr(sitePrefix.size());
        if (name == "zindleSub.php") return Endpoint::Submit;
        if (name == "zindleGet.php") return Endpoint::Query;
        if (name == "replay") return Endpoint::Replay;
        if (name == "place") return Endpoint::Place;
        if (name == "records") return Endpoint::Records;
        if (name == "external.php") return Endpoint::External;
        if (name == "Icon-114x114.png") return Endpoint::Icon;
    }
    if (path == "/healthz") return Endpoint::Healthz;
    if (path == "/readyz") return Endpoint::Readyz;
    if (path == "/metrics") return Endpoint::Metrics;
    return Endpoint::Other;
}

// Builds the whole text anew for each request, on the calling thread. The counters go on moving
// meanwhile, so figures of one answer may differ by the requests that came in between.
Response ScoreService::metrics() const {
    MetricsText text;
    requests.write(text);
    std::uint64_t refused = 0;
    // The total is the sum of the reasons rather than a counter of its own, so a new reason is
    // included by itself. The reasons are read a second time below and may be slightly ahead of
    // this sum.
    for (const Counter& count : refusals) refused += count.read();
    const StoreMetrics& stored = scores.metrics();
    text.family("quillaby_scores_submissions_total", "counter",
                "Submissions answered: stored (a new best), not_better (answered ok, nothing changed), refused.");
    // The accepted outcomes are counted by the store, which alone knows whether a score was a new
    // best; the refusals are counted by this service.
    text.sample("quillaby_scores_submissions_total", {{"outcome", "stored"}}, stored.stored.read());
    text.sample("quillaby_scores_submissions_total", {{"outcome", "not_better"}}, stored.notBetter.read());
    text.sample("quillaby_scores_submissions_total", {{"outcome", "refused"}}, refused);
    text.family("quillaby_scores_submissions_refused_total", "counter", "Submissions refused, by reason.");
    // The index serves both arrays, which ties refusalNames to the order of the counters.
    for (std::size_t i = 0; i < refusalCount; ++i)
        text.sample("quillaby_scores_submissions_refused_total", {{"reason", refusalNames[i]}}, refusals[i].read());
    writeVerification(text, verifier);
    writeTokens(text, tokens);
    writeGraph(text, tokens);
    writeStore(text, scores);
    writeBuild(text, scores);
    writeProcess(text);
    Response response;
    response.contentType = MetricsText::contentType;
    // take() hands over the collected text, so it comes after the last writer.
    response.body = text.take();
    return response;
}

} // namespace server
