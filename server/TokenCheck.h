// TokenCheck: decides whether an access token belongs to the uid a submission names.
// GraphTokenCheck asks the Graph request "/me" and remembers the answer for a while, so a
// player's submissions cost one Graph request per cache period. Safe from many threads.
#pragma once
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace server {

enum class TokenVerdict { Confirmed, Refused, Unavailable };

class TokenCheck {
public:
    virtual ~TokenCheck() = default;
    virtual TokenVerdict check(const std::string& token, const std::string& uid) = 0;
};

class GraphTokenCheck final : public TokenCheck {
public:
    struct Options {
        std::string graphAddress;                        // e.g. "https://graph.facebook.com"
        std::chrono::seconds confirmedFor{3600};         // how long a confirmed token is trusted
        std::chrono::seconds refusedFor{60};             // how long a refused token stays refused
        std::chrono::milliseconds timeout{5000};         // the whole Graph request
        std::size_t maxEntries = 100'000;
    };
    explicit GraphTokenCheck(Options options);
    ~GraphTokenCheck() override;

    TokenVerdict check(const std::string& token, const std::string& uid) override;

private:
    struct Entry {
        std::string uid;                                  // empty: the token was refused
        std::chrono::steady_clock::time_point expires;
    };
    // The id the Graph gives for the token, "" when it refuses it, nothing when it cannot be asked.
    std::optional<std::string> askGraph(const std::string& token);

    Options options;
    std::mutex mutex;
    std::unordered_map<std::string, Entry> cache;         // keyed by token; never printed
};

} // namespace server
