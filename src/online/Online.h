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
    // Sends one score to the score service and forgets it: the reply and any failure are ignored.
    std::function<void(const ScoreSubmission&)> submitScore;
    // Brings the signed-in player's records from the score service and sends it the better local
    // ones. Returns at once: the records arrive on later turns. Unset: nothing follows.
    std::function<void()> followRecords;
};

} // namespace online
