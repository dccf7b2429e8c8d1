// ScoreOutbox: every score submission of the game goes through it, so that none made offline is
// lost. A submission that meets no network or a 5xx is kept in the local store (under storeKey: a
// list of records with uid, nut, lvl, val and replay, oldest first) and sent again, one at a time
// and oldest first (of those of the signed-in player), with the next submission, at each sign-in
// and every retryMs while any wait.
// A 403 (the token was not the uid's) keeps it too, for a later sign-in. Any other answer takes it
// out: the service keeps the lowest score, so a repeat is harmless, and a refusal of the score does
// not change by sending it again. The access token is never kept: a kept score is
// sent with the token of the player signed in at that moment, and waits while its uid is not the
// stored one or no token is at hand. In the browser the page's service worker keeps such a
// submission itself (answering 202), so nothing is kept here: the outbox only remembers, for the
// run, which scores wait there. Main owns one; main thread only (checked).
#pragma once
#include "online/Online.h"
#include "platform/CompletionQueue.h"
#include "platform/Http.h"
#include "platform/Timers.h"

#include <functional>
#include <string>
#include <vector>

namespace platform {
struct Services;
}

namespace online {

class ScoreOutbox {
public:
    static constexpr const char* storeKey = "score_outbox";
    static constexpr double retryMs = 30'000;
    static constexpr std::size_t mostKept = 200;   // beyond it the oldest go: the store stays small

    // token: the token to send with now (the session's, else the stored one); empty when none.
    ScoreOutbox(platform::Services& services, std::function<std::string()> token);
    ~ScoreOutbox();

    // Nothing new when a score as low for the same uid and pair is kept already.
    void submit(const ScoreSubmission& score);
    // Sends what is kept, unless a send is under way already.
    void flush();
    // Whether a score of uid for the pair is kept to be sent when the service answers: one whose
    // send (or one before it) met no network or a 5xx, or could not be made. A score on its first
    // way, with nothing failed before it, is not waiting yet.
    bool waiting(const std::string& uid, int nutType, int level) const;
    std::size_t size() const { return kept.size(); }

private:
    void load();
    void save();
    void sendFirst();
    void answered(std::uint64_t id, const platform::HttpReply& reply);
    void retryLater();

    platform::Services& services;
    std::function<std::string()> currentToken;
    struct Kept {
        ScoreSubmission score;
        bool failed = false;                  // a send met no answer it could keep; true for one read back
        std::uint64_t id = 0;                 // tells it apart while the list changes under a send
    };
    std::vector<Kept> kept;                   // as in the store, oldest first
    std::vector<ScoreSubmission> keptByBrowser;   // the browser's outbox holds them (this run only)
    std::uint64_t nextId = 1;
    platform::HttpRequest sending;            // the oldest kept one of the signed-in player, under way
    std::vector<platform::HttpRequest> browserSends;   // in the browser: those under way
    bool underWay = false;
    platform::Timers::Id retry = 0;
    platform::Lifeline lifeline;              // the turns posted by submit
};

} // namespace online
