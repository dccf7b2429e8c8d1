#include "views/RecordSync.h"

#include "platform/Contract.h"
#include "platform/CredentialStore.h"
#include "platform/Services.h"
#include "play/PlayVersion.h"
#include "views/Records.h"

namespace views {

RecordSync::RecordSync(platform::Services& givenServices, online::Online& outside)
    : services(givenServices), online(outside), records(givenServices.http, givenServices.completions, givenServices.settings),
      plays(givenServices.http, givenServices.completions, givenServices.settings) {}

void RecordSync::start() {
    QUILLABY_EXPECT_MAIN_THREAD();
    lifeline.reset();
    plays.cancel();
    playsWanted.clear();
    waiting = false;
    {
        auto store = services.store.open();
        uid = store.readText("facebook_uid").value_or("");
        store.flush();
    }
    if (uid.empty()) return;
    // The session's token where there is one (it may be one the credential store does not keep).
    std::string token;
    if (online.facebook)
        if (const auto session = online.facebook->session()) token = session->accessToken;
    if (token.empty())
        if (const auto stored = services.credentials.read()) token = stored->token;
    waiting = true;
    records.fetchRecords(uid, token,
                         lifeline.bind(std::function<void(std::optional<std::vector<online::ServiceRecord>>)>(
                             [this](std::optional<std::vector<online::ServiceRecord>> found) {
                                 waiting = false;
                                 if (found) merge(*found);   // a failure changes nothing: the next start tries again
                             })));
}

void RecordSync::merge(const std::vector<online::ServiceRecord>& found) {
    std::vector<online::ScoreSubmission> better;
    {
        auto store = services.store.open();
        if (store.readText("facebook_uid") != uid) return;   // signed out, or another player, meanwhile
        std::optional<play::Score> held[4][4];
        for (const auto& record : found) held[record.level][record.nutType] = record.score;
        for (int level = 1; level <= 3; ++level) {
            for (int nutType = 1; nutType <= 3; ++nutType) {
                const auto local = readRecord(store, level, nutType);
                const auto& remote = held[level][nutType];
                if (remote && (!local || *remote < *local)) {
                    store.write(recordKey(level, nutType), remote->toReal());
                    writeRecordReplay(store, level, nutType, std::nullopt);   // the play was of the record replaced
                    playsWanted.push_back({level, nutType, *remote});
                } else if (local && (!remote || *local < *remote)) {
                    const auto play = readRecordReplay(store, level, nutType);
                    better.push_back({uid, nutType, level, local->hundredths(), play ? play->toText() : std::string{}});
                }
            }
        }
        store.flush();
    }
    // Once the store is closed: a submission keeps itself in it.
    if (online.submitScore)
        for (const auto& submission : better) online.submitScore(submission);
    fetchNextPlay();
}

void RecordSync::fetchNextPlay() {
    if (playsWanted.empty()) return;
    waiting = true;
    const WantedPlay wanted = playsWanted.front();
    playsWanted.erase(playsWanted.begin());
    plays.fetch(uid, wanted.level, wanted.nutType,
                lifeline.bind(std::function<void(std::optional<play::Replay>)>([this, wanted](std::optional<play::Replay> replay) {
                    waiting = false;
                    keepPlay(wanted, std::move(replay));
                    fetchNextPlay();
                })));
}

void RecordSync::keepPlay(const WantedPlay& wanted, std::optional<play::Replay> replay) {
    // Only a play this game can race travels; one of another version stays on the service.
    if (!replay || replay->playVersion != play::playVersion()) return;
    auto store = services.store.open();
    // A better score made here while the play was on its way has a play of its own.
    if (store.readText("facebook_uid") != uid || readRecord(store, wanted.level, wanted.nutType) != wanted.score) return;
    writeRecordReplay(store, wanted.level, wanted.nutType, replay);
    store.flush();
}

} // namespace views
