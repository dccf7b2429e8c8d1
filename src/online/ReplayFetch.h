// ReplayFetch: asks the score service for the verified replay kept with a player's best score on
// one level with one nut type (GET <site>replay?uid=U&nut=N&lvl=L: 200 with the replay's text,
// 404 when there is none). Every answer comes on a later turn of the loop; a fetch under way is
// dropped with its ReplayFetch, and a new fetch drops the one before. The level select's ghosts
// and the score board's rows both fetch through it. Main thread only (checked).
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

    // What came of a fetch: Found with a replay of exactly that level and nut type; None when the
    // service keeps none (404), the answer is not such a replay, or no request could be made for
    // that uid (decimal digits only) or pair; Failed without an answer or with another status.
    struct Answer {
        enum class Kind { Found, None, Failed } kind = Kind::Failed;
        std::optional<play::Replay> replay;   // set when Found
    };
    void fetch(const std::string& uid, int level, int nutType, std::function<void(Answer)> done);
    // The same, for a caller to whom none and a failure are alike: the replay when Found.
    void fetch(const std::string& uid, int level, int nutType, std::function<void(std::optional<play::Replay>)> done);
    void cancel();

private:
    platform::Http* http;
    platform::CompletionQueue& completions;
    const platform::Settings& settings;
    platform::HttpRequest request;
    platform::Lifeline lifeline;
};

} // namespace online
