// Validation: turns the form of a submission or a query into checked values, or into the
// one-line reason the client is told. Nothing reaches storage without passing through here.
#pragma once
#include "server/core/Form.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

inline constexpr std::size_t maxBodyBytes = 64 * 1024;
inline constexpr std::size_t maxUidDigits = 32;
inline constexpr std::size_t minQueryElements = 5;        // nut, level, two fixed numbers, own id
inline constexpr std::size_t maxQueryElements = 1004;     // up to 999 friends besides the player
inline constexpr std::int64_t maxHundredths = 100'000'000; // 1,000,000 in whole units
inline constexpr std::size_t maxTokenLength = 1024;

struct Submission {
    std::string uid;            // decimal text as sent, leading zeros included
    int nutType = 0;            // 1 to 3
    int level = 0;              // 1 to 3
    std::int64_t hundredths = 0;
    std::string token;          // empty when the service trusts uids; never logged
    std::optional<std::string> replay;   // the play's replay, as sent; checked by the Verifier
    std::string address;        // the client's, for the Verifier's share of plays by address
};

struct Query {
    int nutType = 0;
    int level = 0;
    std::vector<std::string> uids;   // in list order, each once
};

// Which best score's replay is asked for.
struct PlayKey {
    std::string uid;
    int nutType = 0;
    int level = 0;
};

// Whose own best scores are asked for, with the token that proves the asker is that player.
struct OwnRecords {
    std::string uid;
    std::string token;          // empty when the service trusts uids; never logged
};

template <typename T>
struct Checked {
    std::optional<T> value;
    std::string reason;          // set when value is empty
};

// tokenRequired: whether the form must carry the player's access token in "token".
Checked<Submission> checkSubmission(const FormFields& form, bool tokenRequired);
Checked<Query> checkQuery(const FormFields& form);
// uid, nut and lvl, each once and by the rules of a submission.
Checked<PlayKey> checkPlayKey(const FormFields& form);
// uid once, by the rules of a submission, and token as a submission's.
Checked<OwnRecords> checkOwnRecords(const FormFields& form, bool tokenRequired);

bool isUid(std::string_view text);
bool isToken(std::string_view text);
// A decimal number from 0 to 1,000,000 with at most two decimals ("31.2", "029", "0.05"); the
// form written back is play::Score's text.
std::optional<std::int64_t> parseHundredths(std::string_view text);

} // namespace server
