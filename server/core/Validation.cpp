#include "server/core/Validation.h"

#include "play/Score.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace server {
namespace {

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int> oneToThree(std::string_view text) {
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '3') return text[0] - '0';
    return std::nullopt;
}

} // namespace

bool isUid(std::string_view text) { return text.size() <= maxUidDigits && allDigits(text); }

bool isToken(std::string_view text) {
    // Access tokens are letters, digits and a few URL-safe marks; anything else (spaces, line
    // breaks) could change the header the token travels in.
    constexpr std::string_view marks = "-._~+/=";
    return !text.empty() && text.size() <= maxTokenLength &&
           std::all_of(text.begin(), text.end(), [&](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      marks.find(c) != std::string_view::npos;
           });
}

std::optional<std::int64_t> parseHundredths(std::string_view text) {
    // The play's own decimal form, without a sign, and within the service's range; leading zeros
    // are no part of the number's size ("029").
    while (text.size() > 1 && text[0] == '0' && text[1] != '.') text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;   // also behind the zeros: "00-8"
    const auto score = play::Score::parse(text);
    if (!score || score->hundredths() > maxHundredths) return std::nullopt;
    return score->hundredths();
}

namespace {

constexpr std::array<std::string_view, 6> submissionFields = {"uid", "nut", "lvl", "val", "token", "replay"};
using GivenFields = std::array<const std::string*, submissionFields.size()>;

// Each of the submission's fields that form gives, once; the reason when one comes twice or
// one of the first required is missing.
std::string gather(const FormFields& form, std::size_t required, GivenFields& given) {
    for (const auto& [name, value] : form) {
        const auto known = std::find(submissionFields.begin(), submissionFields.end(), name);
        if (known == submissionFields.end()) continue;   // extra fields are the client's business
        auto& slot = given[static_cast<std::size_t>(known - submissionFields.begin())];
        if (slot) return "field " + name + " given twice";
        slot = &value;
    }
    for (std::size_t i = 0; i < required; ++i)
        if (!given[i]) return "missing field " + std::string(submissionFields[i]);
    return {};
}

// uid, nut and lvl of given into key; the reason when one breaks its rule.
std::string checkKey(const GivenFields& given, PlayKey& key) {
    if (!isUid(*given[0])) return "uid must be 1 to 32 decimal digits";
    key.uid = *given[0];
    const auto nutType = oneToThree(*given[1]);
    if (!nutType) return "nut must be 1, 2 or 3";
    key.nutType = *nutType;
    const auto level = oneToThree(*given[2]);
    if (!level) return "lvl must be 1, 2 or 3";
    key.level = *level;
    return {};
}

} // namespace

Checked<PlayKey> checkPlayKey(const FormFields& form) {
    GivenFields given{};
    if (auto reason = gather(form, 3, given); !reason.empty()) return {std::nullopt, std::move(reason)};
    PlayKey key;
    if (auto reason = checkKey(given, key); !reason.empty()) return {std::nullopt, std::move(reason)};
    return {std::move(key), {}};
}

Checked<OwnRecords> checkOwnRecords(const FormFields& form, bool tokenRequired) {
    const std::string* uid = nullptr;
    const std::string* token = nullptr;
    for (const auto& [name, value] : form) {
        const std::string** slot = name == "uid" ? &uid : name == "token" ? &token : nullptr;
        if (!slot) continue;
        if (*slot) return {std::nullopt, "field " + name + " given twice"};
        *slot = &value;
    }
    if (!uid) return {std::nullopt, "missing field uid"};
    if (!isUid(*uid)) return {std::nullopt, "uid must be 1 to 32 decimal digits"};
    OwnRecords asked{*uid, {}};
    if (tokenRequired) {
        if (!token) return {std::nullopt, "missing field token"};
        if (!isToken(*token)) return {std::nullopt, "token is not an access token"};
        asked.token = *token;
    }
    return {std::move(asked), {}};
}

Checked<Submission> checkSubmission(const FormFields& form, bool tokenRequired) {
    GivenFields given{};
    if (auto reason = gather(form, 4, given); !reason.empty()) return {std::nullopt, std::move(reason)};
    PlayKey key;
    if (auto reason = checkKey(given, key); !reason.empty()) return {std::nullopt, std::move(reason)};
    Submission submission;
    submission.uid = std::move(key.uid);
    submission.nutType = key.nutType;
    submission.level = key.level;
    const auto hundredths = parseHundredths(*given[3]);
    if (!hundredths) return {std::nullopt, "val must be a number from 0 to 1000000 with at most two decimals"};
    submission.hundredths = *hundredths;
    if (tokenRequired) {
        if (!given[4]) return {std::nullopt, "missing field token"};
        if (!isToken(*given[4])) return {std::nullopt, "token is not an access token"};
        submission.token = *given[4];
    }
    if (given[5]) submission.replay = *given[5];
    return {std::move(submission), {}};
}

Checked<Query> checkQuery(const FormFields& form) {
    std::vector<const std::string*> list;
    for (const auto& [name, value] : form)
        if (name == "data[]") list.push_back(&value);
    if (list.size() < minQueryElements || list.size() > maxQueryElements)
        return {std::nullopt, "data[] must have 5 to 1004 elements"};

    Query query;
    const auto nutType = oneToThree(*list[0]);
    if (!nutType) return {std::nullopt, "data[] element 1 (nut) must be 1, 2 or 3"};
    query.nutType = *nutType;
    const auto level = oneToThree(*list[1]);
    if (!level) return {std::nullopt, "data[] element 2 (level) must be 1, 2 or 3"};
    query.level = *level;
    // Elements 3 and 4 are reserved numbers (the game sends 1 and 4); they select nothing yet.
    for (std::size_t i = 2; i < 4; ++i)
        if (!allDigits(*list[i]) || list[i]->size() > 9)
            return {std::nullopt, "data[] element " + std::to_string(i + 1) + " must be a whole number"};

    for (std::size_t i = 4; i < list.size(); ++i)
        if (!isUid(*list[i]))
            return {std::nullopt, "data[] element " + std::to_string(i + 1) + " is not a uid of 1 to 32 digits"};
    // A list seldom names a uid twice: a sorted copy tells at once, without a set of every uid.
    std::vector<std::string_view> sorted(list.size() - 4);
    for (std::size_t i = 4; i < list.size(); ++i) sorted[i - 4] = *list[i];
    std::sort(sorted.begin(), sorted.end());
    const bool repeats = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
    query.uids.reserve(list.size() - 4);
    std::unordered_set<std::string_view> seen;
    for (std::size_t i = 4; i < list.size(); ++i)
        if (!repeats || seen.insert(*list[i]).second) query.uids.push_back(*list[i]);
    return {std::move(query), {}};
}

} // namespace server
