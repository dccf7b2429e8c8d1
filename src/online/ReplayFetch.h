// ReplayFetch: asks the score service for the verified replay kept with a player's best score on
// one level with one nut type (GET <site>replay?uid=U&nut=N&lvl=L: 200 with the replay's text,
// 404 when there is none). Every answer comes on a later turn of the loop; a fetch under way is
// dropped with its ReplayFetch, and a new fetch drops the one before. Main thread only.
#pragma once
#include "platform/CompletionQueue.h"
#include "platform/Http.h"
#include "play/Replay.h"

#include <functional>
#include <optional>
#include <string>

namespace platform {
struct Settings;
}

namespace online {

class ReplayFetch {
public:
    // The longest replay the service keeps (it refuses longer ones with the score).
    static constexpr std::size_t maxReplayBytes = 40 * 1024;

    // http may be nullptr (no network service): every fetch then ends without a replay.
    ReplayFetch(platform::Http* http, platform::CompletionQueue& completions, const platform::Settings& settings);

    // The replay when the service has one for exactly that level and nut type; nullopt for none,
    // a failure, or an answer that is not such a replay. uid: decimal digits only, else no request.
    void fetch(const std::string& uid, int level, int nutType,
               std::function<void(std::optional<play::Replay>)> done);
    void cancel();

private:
    platform::Http* http;
    platform::CompletionQueue& completions;
    const platform::Settings& settings;
    platform::HttpRequest request;
    platform::Lifeline lifeline;
};

} // namespace online
