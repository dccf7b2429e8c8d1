// Online: the game's ways out to Facebook and the score service, as the screens use them. Main
// owns one; tests and the sign-in and score-service code replace its parts.
#pragma once
#include "online/FacebookClient.h"
#include "online/NetworkMonitor.h"

#include <functional>
#include <memory>
#include <string>

namespace online {

struct ScoreSubmission {
    std::string uid;          // the stored Facebook user id, unchanged
    int nutType = 1;
    int level = 1;
    long long hundredths = 0; // the score in whole hundredths
    std::string replay;       // the text of the play's replay; empty when there is none
};

struct Online {
    std::unique_ptr<FacebookClient> facebook;
    std::function<std::unique_ptr<NetworkMonitor>()> makeMonitor;
    // Sends one score to the score service. One that cannot reach it now is kept and sent later
    // (ScoreOutbox); the caller looks at nothing of the answer.
    std::function<void(const ScoreSubmission&)> submitScore;
    // Whether a score of uid for the pair is kept to be sent when the service answers again.
    std::function<bool(const std::string& uid, int nutType, int level)> scoreWaiting;
    // Brings the signed-in player's records from the score service and sends it the better local
    // ones. Returns at once: the records arrive on later turns. Unset: nothing follows.
    std::function<void()> followRecords;
};

} // namespace online
