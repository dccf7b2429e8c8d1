/*
 * Fetches the stored replay of one player, level and nut type, and reports it as found, absent or
 * failed. Both overloads end in the Answer one, which drops the earlier fetch, checks its
 * arguments and then posts a failure or starts a GET. A body counts as found only once it parses
 * and matches the pair asked for.
 */
#include "online/ReplayFetch.h"

#include "online/FacebookClient.h"
#include "platform/Contract.h"
#include "platform/Settings.h"

namespace online {

ReplayFetch::ReplayFetch(platform::Http* http, platform::CompletionQueue& completions, const platform::Settings& settings)
    : http(http), completions(completions), settings(settings) {
    QUILLABY_EXPECT_MAIN_THREAD();
}

void ReplayFetch::fetch(const std::string& uid, int level, int nutType, std::function<void(Answer)> done) {
    QUILLABY_EXPECT_MAIN_THREAD();
    // Must come before the post below: cancel resets the lifeline, which would drop an answer
    // bound earlier.
    cancel();
    const bool wellFormed = isDecimalId(uid) && uid.size() <= 32 && level >= 1 && level <= 3 && nutType >= 1 && nutType <= 3;
    if (!http || !wellFormed) {
        // No request can be made: the answer still comes on a later turn, as any other would.
        const auto kind = wellFormed ? Answer::Kind::Failed : Answer::Kind::None;
        completions.post(lifeline.bind(std::function<void()>([done, kind] { done({kind, std::nullopt}); })));
        return;
    }
    const std::string address = settings.siteAddress + "replay?uid=" + uid + "&nut=" + std::to_string(nutType) +
                                "&lvl=" + std::to_string(level);
    platform::HttpRequestOptions options;
    options.maxBodyBytes = maxReplayBytes;
    options.maxRedirects = 0;
    request = http->get(
        address,
        [done, level, nutType](const platform::HttpReply& reply) {
            if (reply.answered && reply.status == 404) return done({Answer::Kind::None, std::nullopt});
            if (!reply.ok() || reply.status != 200) return done({Answer::Kind::Failed, std::nullopt});
            std::string error;
            auto replay = play::Replay::parse(reply.body, error);
            // A replay of another pair, say level 2 when 1 was asked for, is reported as None,
            // like one that does not parse.
            if (!replay || replay->level != level || replay->nutType != nutType)
                return done({Answer::Kind::None, std::nullopt});
            done({Answer::Kind::Found, std::move(replay)});
        },
        options);
}

void ReplayFetch::fetch(const std::string& uid, int level, int nutType,
                        std::function<void(std::optional<play::Replay>)> done) {
    // None and Failed both reach this caller as an empty optional.
    fetch(uid, level, nutType, std::function<void(Answer)>([done](Answer answer) { done(std::move(answer.replay)); }));
}

void ReplayFetch::cancel() {
    QUILLABY_EXPECT_MAIN_THREAD();
    request.cancel();
    // The request handle does not cover an answer already posted to the queue; the lifeline does.
    lifeline.reset();
}

} // namespace online
