// RecordSync: the signed-in player's records follow the player from device to device. Started
// at each sign-in (and so at each start while signed in), it asks the score service for the
// player's best of every level and nut type and merges pair by pair: the better score wins, here
// and in the service. A record the service holds better is written to the local store (the level
// select's unlocks follow from the records as ever) and the play behind it is fetched on a later
// turn and kept beside it; a local record better than the service's (made offline, or before
// signing in) is submitted with its play. Nothing waits: every answer comes on a later turn, and
// an answer for a player who is no longer the stored one changes nothing. Main owns one for the
// run; main thread only (checked).
#pragma once
#include "online/Online.h"
#include "online/PlayerRecords.h"
#include "online/ReplayFetch.h"
#include "platform/CompletionQueue.h"
#include "play/Score.h"

#include <string>
#include <vector>

namespace platform {
struct Services;
}

namespace views {

class RecordSync {
public:
    RecordSync(platform::Services& services, online::Online& online);

    // Does nothing without a stored user id; a merge under way for another start is dropped.
    void start();
    // Tests: whether records or plays are still to arrive.
    bool busy() const { return waiting; }

private:
    struct WantedPlay {
        int level = 0;
        int nutType = 0;
        play::Score score;       // the record the play must still belong to when it arrives
    };

    void merge(const std::vector<online::ServiceRecord>& found);
    void fetchNextPlay();
    void keepPlay(const WantedPlay& wanted, std::optional<play::Replay> replay);

    platform::Services& services;
    online::Online& online;
    online::PlayerRecords records;
    online::ReplayFetch plays;
    std::string uid;                       // whose records are merged
    std::vector<WantedPlay> playsWanted;   // fetched one at a time, first first
    bool waiting = false;
    platform::Lifeline lifeline;           // drops the answers of a merge started over
};

} // namespace views
