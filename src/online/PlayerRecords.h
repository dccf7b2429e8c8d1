// PlayerRecords: what the score service says of the signed-in player alone. The player's best of
// every level and nut type (POST <site>records with the uid and the player's token, so that no one
// else may read them), and the player's place among every stored score of one level and nut type
// (GET <site>place?uid=U&nut=N&lvl=L; the answer names no other player). Every answer comes on a
// later turn of the loop; a new request of a kind drops the one of that kind under way, and the
// object's end drops both. Main thread only (checked).
#pragma once
#include "platform/CompletionQueue.h"
#include "platform/Http.h"
#include "play/Score.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
struct Settings;
}

namespace online {

struct ServiceRecord {
    int nutType = 0;
    int level = 0;
    play::Score score;
};

struct ServicePlace {
    // None: the service has no score of the player there (404), or no request could be made
    // for that uid or pair; Failed: no answer, another status, or an answer that does not read.
    enum class Kind { Found, None, Failed } kind = Kind::Failed;
    std::uint64_t place = 0;    // 1 for the lowest score; equal scores share a place
    std::uint64_t of = 0;       // stored scores of that level and nut type
};

class PlayerRecords {
public:
    // http may be nullptr (no network service): every request then fails, on a later turn.
    PlayerRecords(platform::Http* http, platform::CompletionQueue& completions, const platform::Settings& settings);

    // done gets the records (none for a player without any), or nothing when they could not be had.
    void fetchRecords(const std::string& uid, const std::string& token,
                      std::function<void(std::optional<std::vector<ServiceRecord>>)> done);
    void fetchPlace(const std::string& uid, int nutType, int level, std::function<void(ServicePlace)> done);

private:
    platform::Http* http;
    platform::CompletionQueue& completions;
    const platform::Settings& settings;
    platform::HttpRequest recordsRequest;
    platform::HttpRequest placeRequest;
    platform::Lifeline lifeline;
};

// The service's answers, read: nothing when the text is not such an answer (a record of a pair
// outside 1 to 3, or a value that is not a score, spoils the whole answer).
std::optional<std::vector<ServiceRecord>> readRecordsReply(std::string_view text);
std::optional<ServicePlace> readPlaceReply(std::string_view text);

} // namespace online
