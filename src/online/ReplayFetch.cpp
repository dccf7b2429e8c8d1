#include "online/ReplayFetch.h"

#include "platform/Settings.h"

#include <algorithm>
#include <cctype>

namespace online {
namespace {

bool plainUid(const std::string& uid) {
    return !uid.empty() && uid.size() <= 32 &&
           std::all_of(uid.begin(), uid.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

} // namespace

ReplayFetch::ReplayFetch(platform::Http* http, platform::CompletionQueue& completions, const platform::Settings& settings)
    : http(http), completions(completions), settings(settings) {}

void ReplayFetch::fetch(const std::string& uid, int level, int nutType,
                        std::function<void(std::optional<play::Replay>)> done) {
    cancel();
    const bool wellFormed = plainUid(uid) && level >= 1 && level <= 3 && nutType >= 1 && nutType <= 3;
    if (!http || !wellFormed) {
        // No request can be made: the answer still comes on a later turn, as any other would.
        completions.post(lifeline.bind(std::function<void()>([done] { done(std::nullopt); })));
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
            if (!reply.ok() || reply.status != 200) return done(std::nullopt);
            std::string error;
            auto replay = play::Replay::parse(reply.body, error);
            if (!replay || replay->level != level || replay->nutType != nutType) return done(std::nullopt);
            done(std::move(replay));
        },
        options);
}

void ReplayFetch::cancel() {
    request.cancel();
    lifeline.reset();
}

} // namespace online
