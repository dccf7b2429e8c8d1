#include "online/ScoreOutbox.h"

#include "platform/Contract.h"
#include "platform/LocalStore.h"
#include "platform/Services.h"
#include "platform/Settings.h"
#include "play/Score.h"

#include <algorithm>

namespace online {
namespace {

#ifdef __EMSCRIPTEN__
constexpr bool browserKeepsSubmissions = true;   // sw.js keeps what meets no network or a 5xx
#else
constexpr bool browserKeepsSubmissions = false;
#endif

bool isDigit(char c) { return c >= '0' && c <= '9'; }

platform::HttpFields fieldsOf(const ScoreSubmission& score, const std::string& token) {
    platform::HttpFields fields = {
        {"uid", score.uid},
        {"nut", std::to_string(score.nutType)},
        {"lvl", std::to_string(score.level)},
        {"val", play::Score::fromHundredths(score.hundredths).toText()},
    };
    if (!token.empty()) fields.emplace_back("token", token);
    if (!score.replay.empty()) fields.emplace_back("replay", score.replay);
    return fields;
}

// Whether an answer says the service could not take it now: no answer, a 5xx, the two statuses
// that ask to come back later, and a token refused for the uid (one Facebook no longer accepts, or
// a session of another player's while a sign-in changes hands): the score itself is not refused,
// and a later sign-in brings a token that is the uid's.
bool tryAgain(const platform::HttpReply& reply) {
    return !reply.answered || reply.status >= 500 || reply.status == 408 || reply.status == 429 || reply.status == 403;
}

bool samePair(const ScoreSubmission& score, const std::string& uid, int nutType, int level) {
    return score.uid == uid && score.nutType == nutType && score.level == level;
}

} // namespace

ScoreOutbox::ScoreOutbox(platform::Services& givenServices, std::function<std::string()> token)
    : services(givenServices), currentToken(std::move(token)) {
    QUILLABY_EXPECT_MAIN_THREAD();
    load();
}

ScoreOutbox::~ScoreOutbox() {
    if (retry) services.timers.cancel(retry);
}

void ScoreOutbox::load() {
    auto store = services.store.open();
    const auto records = store.readRecords(storeKey);
    store.flush();
    if (!records) return;
    for (const auto& record : *records) {
        const auto field = [&](const char* name) {
            const auto found = record.find(name);
            return found == record.end() ? std::string{} : found->second;
        };
        ScoreSubmission score{field("uid"), 0, 0, 0, field("replay")};
        const std::string nut = field("nut"), level = field("lvl");
        const auto value = play::Score::parse(field("val"));
        // A record this program did not write is dropped rather than sent.
        if (score.uid.empty() || !std::all_of(score.uid.begin(), score.uid.end(), isDigit) || nut.size() != 1 ||
            level.size() != 1 || nut[0] < '1' || nut[0] > '3' || level[0] < '1' || level[0] > '3' || !value ||
            value->hundredths() < 0)
            continue;
        score.nutType = nut[0] - '0';
        score.level = level[0] - '0';
        score.hundredths = value->hundredths();
        kept.push_back({std::move(score), true, nextId++});
    }
}

void ScoreOutbox::save() {
    platform::Records records;
    for (const auto& [score, failed, id] : kept)
        records.push_back({{"uid", score.uid},
                           {"nut", std::to_string(score.nutType)},
                           {"lvl", std::to_string(score.level)},
                           {"val", play::Score::fromHundredths(score.hundredths).toText()},
                           {"replay", score.replay}});
    auto store = services.store.open();
    if (records.empty()) store.clear(storeKey);
    else store.write(storeKey, records);
    store.flush();
}

void ScoreOutbox::submit(const ScoreSubmission& score) {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (browserKeepsSubmissions) {
        // Sent at once; the page's service worker keeps it when it cannot reach the service.
        if (!services.http) return;
        std::erase_if(browserSends, [](const platform::HttpRequest& request) { return !request.pending(); });
        browserSends.push_back(services.http->post(
            services.settings.siteAddress + "zindleSub.php", fieldsOf(score, currentToken()),
            [this, score](const platform::HttpReply& reply) {
                std::erase_if(keptByBrowser, [&](const ScoreSubmission& other) {
                    return samePair(other, score.uid, score.nutType, score.level);
                });
                if (reply.status == 202 || tryAgain(reply)) keptByBrowser.push_back(score);
            }));
        return;
    }
    // One as good is on its way already (the merge of records may offer a kept one again).
    if (std::any_of(kept.begin(), kept.end(), [&](const Kept& other) {
            return samePair(other.score, score.uid, score.nutType, score.level) && other.score.hundredths <= score.hundredths;
        }))
        return;
    // Kept first, then sent, so that a game that ends before the answer still has it; on the next
    // turn, as the caller may hold the local store open.
    kept.push_back({score, false, nextId++});
    if (kept.size() > mostKept) kept.erase(kept.begin(), kept.end() - mostKept);
    services.completions.post(lifeline.bind(std::function<void()>([this] {
        save();
        flush();
    })));
}

void ScoreOutbox::flush() {
    QUILLABY_EXPECT_MAIN_THREAD();
    if (underWay || kept.empty()) return;
    sendFirst();
}

void ScoreOutbox::sendFirst() {
    std::string uid;
    {
        auto store = services.store.open();
        uid = store.readText("facebook_uid").value_or("");
        store.flush();
    }
    // Only the signed-in player's token may go with a score, and only with that player's own:
    // another player's wait until that player signs in again.
    const auto first = std::find_if(kept.begin(), kept.end(), [&](const Kept& each) { return each.score.uid == uid; });
    if (first == kept.end()) {
        retryLater();
        return;
    }
    const std::string token = currentToken();
    if (!services.http || token.empty()) {
        first->failed = true;
        retryLater();
        return;
    }
    underWay = true;
    const std::uint64_t id = first->id;
    sending = services.http->post(services.settings.siteAddress + "zindleSub.php", fieldsOf(first->score, token),
                                  [this, id](const platform::HttpReply& reply) { answered(id, reply); });
}

void ScoreOutbox::answered(std::uint64_t id, const platform::HttpReply& reply) {
    underWay = false;
    const auto sent = std::find_if(kept.begin(), kept.end(), [&](const Kept& each) { return each.id == id; });
    if (tryAgain(reply)) {
        if (sent != kept.end()) sent->failed = true;
        retryLater();
        return;
    }
    if (sent != kept.end()) kept.erase(sent);
    save();
    if (!kept.empty()) sendFirst();
}

void ScoreOutbox::retryLater() {
    if (retry && services.timers.pending(retry)) return;
    retry = services.timers.after(retryMs, [this] {
        retry = 0;
        flush();
    });
}

bool ScoreOutbox::waiting(const std::string& uid, int nutType, int level) const {
    bool behindFailed = false;   // those behind a failed one of the same player wait with it
    for (const auto& [score, failed, id] : kept) {
        if (score.uid != uid) continue;
        behindFailed = behindFailed || failed;
        if (behindFailed && samePair(score, uid, nutType, level)) return true;
    }
    return std::any_of(keptByBrowser.begin(), keptByBrowser.end(),
                       [&](const ScoreSubmission& score) { return samePair(score, uid, nutType, level); });
}

} // namespace online
