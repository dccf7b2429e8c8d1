// DataGrab: the client of the score service. It has one channel per kind of request, loaderSub
// for submissions and loaderGet for queries, each keeping the form fields of its last request.
// Notifications arrive through the main-thread queue on a later turn of the loop, so a caller may
// subscribe after sending. The owner keeps the DataGrab for as long as it wants notifications;
// a submission already sent still reaches the service after its DataGrab is gone. Main thread only
// (checked).
#pragma once
#include "online/ReplayFetch.h"
#include "platform/CompletionQueue.h"
#include "platform/Http.h"
#include "platform/LocalStore.h"
#include "play/Score.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class CredentialStore;
struct Services;
struct Settings;
} // namespace platform

namespace online {

class DataGrab {
public:
    class Channel {
    public:
        // The reply text of an answer with a 2xx status.
        void onComplete(std::function<void(const std::string& reply)> subscriber);
        // No answer, or an answer with another status.
        void onIoError(std::function<void()> subscriber);
        const platform::HttpFields& fields() const { return lastFields; }

    private:
        friend class DataGrab;
        void send(DataGrab& owner, const std::string& address, platform::HttpFields fields);
        void deliver(const platform::HttpReply& reply);

        platform::HttpFields lastFields;
        platform::HttpRequest request;     // a new request abandons the one under way
        platform::Lifeline lifeline;
        std::vector<std::function<void(const std::string&)>> completionSubscribers;
        std::vector<std::function<void()>> failureSubscribers;
    };

    explicit DataGrab(platform::Services& services);
    // http may be nullptr (no network service): every request then ends in an I/O failure.
    DataGrab(platform::Http* http, platform::CompletionQueue& completions, const platform::Settings& settings,
             const platform::CredentialStore& credentials);
    DataGrab(const DataGrab&) = delete;
    DataGrab& operator=(const DataGrab&) = delete;

    // The score travels in its shortest decimal form (Score::toText: 31.2 for a time of 31.20 s,
    // 18 for 18 touches). The player's access token from the credential store
    // goes along, so that the service can tell the submission is the player's own, and so does the
    // replay of the play that made the score (its text; none when empty), so that it can tell the
    // play happened.
    void submitScores(const std::string& uid, int nutType, int level, play::Score score, const std::string& replay = {});
    // The token to send with submissions instead of the stored one: the session's, which may be
    // a token the credential store does not keep (one without a lifetime).
    void useToken(std::string token) { sessionToken = std::move(token); }
    // friends: the stored friend list (records with a member "uid"), or nullptr when none is stored.
    void getScores(const std::string& uid, const platform::Records* friends, int nutType, int level,
                   int firstFixed, int secondFixed);

    // The play behind a user's best score on a level with a nut type, as the service keeps it
    // (ReplayFetch's answers). The answer comes on a later turn; a new request abandons the one
    // under way, and so does the DataGrab's end.
    void getReplay(const std::string& uid, int nutType, int level, std::function<void(ReplayFetch::Answer)> answer);

    Channel loaderSub;
    Channel loaderGet;

private:
    platform::Http* http;
    platform::CompletionQueue& completions;
    const platform::Settings& settings;
    const platform::CredentialStore& credentials;
    std::string sessionToken;
    ReplayFetch replays;
};

// One entry of a query reply; a form that is missing reads as an empty text.
struct ScoreEntry {
    std::string uidAttribute;   // the attribute uid: finds the value for an id Facebook returns
    std::string uidElement;     // the child element uid: the id whose name and picture are asked for
    std::string value;          // the text of the child element value
};

// Reads a query reply: the root's direct children named "user". Empty text, or text without
// markup, has no entries; broken markup, or more than one top-level node (two elements, or text
// beside the root), is a failed parse (nothing).
std::optional<std::vector<ScoreEntry>> readScoreReply(std::string_view text);

} // namespace online
