/*
 * Asks the score service for one player's stored bests, or for the player's place among the scores
 * of one level and nut type, and turns the XML answers into values. Each fetch cancels the earlier
 * request of its own kind, checks its arguments, then either posts a failure to the completion
 * queue or hands the HTTP client a callback. That callback judges the status before the body goes
 * to the matching reader. The two kinds keep separate request handles, so a fetch of one leaves
 * the other running.
 */
#include "online/PlayerRecords.h"

#include "online/FacebookClient.h"
#include "platform/Contract.h"
#include "platform/Settings.h"

#include <pugixml.hpp>

#include <charconv>

namespace online {
namespace {

// Pugixml gives empty text for a missing attribute, so that is refused here along with "0", "4"
// and "12".
std::optional<int> oneToThree(const char* text) {
    const std::string_view given(text);
    if (given.size() != 1 || given[0] < '1' || given[0] > '3') return std::nullopt;
    return given[0] - '0';
}

std::optional<std::uint64_t> count(const char* text) {
    const std::string_view given(text);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), value);
    // from_chars stops at the first character that is no digit, so the end must be checked too:
    // "12x" would otherwise read as 12. A number too large for 64 bits sets the error.
    if (given.empty() || error != std::errc{} || end != given.data() + given.size()) return std::nullopt;
    return value;
}

bool parse(pugi::xml_document& document, std::string_view text) {
    return document.load_buffer(text.data(), text.size(), pugi::parse_default);
}

} // namespace

PlayerRecords::PlayerRecords(platform::Http* givenHttp, platform::CompletionQueue& queue, const platform::Settings& siteSettings)
    : http(givenHttp), completions(queue), settings(siteSettings) {
    QUILLABY_EXPECT_MAIN_THREAD();
}

void PlayerRecords::fetchRecords(const std::string& uid, const std::string& token,
                                 std::function<void(std::optional<std::vector<ServiceRecord>>)> done) {
    QUILLABY_EXPECT_MAIN_THREAD();
    recordsRequest.cancel();
    if (!http || !isDecimalId(uid) || uid.size() > 32) {
        completions.post(lifeline.bind(std::function<void()>([done] { done(std::nullopt); })));
        return;
    }
    // The token travels in the body, never in the address, as with a submission.
    platform::HttpFields fields = {{"uid", uid}};
    if (!token.empty()) fields.emplace_back("token", token);
    platform::HttpRequestOptions options;
    options.maxRedirects = 0;
    options.maxBodyBytes = 16 * 1024;
    recordsRequest = http->post(
        settings.siteAddress + "records", fields,
        [done](const platform::HttpReply& reply) {
            if (!reply.ok() || reply.status != 200) return done(std::nullopt);
            done(readRecordsReply(reply.body));
        },
        options);
}

void PlayerRecords::fetchPlace(const std::string& uid, int nutType, int level, std::function<void(ServicePlace)> done) {
    QUILLABY_EXPECT_MAIN_THREAD();
    placeRequest.cancel();
    const bool wellFormed = isDecimalId(uid) && uid.size() <= 32 && level >= 1 && level <= 3 && nutType >= 1 && nutType <= 3;
    // A bad uid or pair gives None even without an HTTP client; a good one that cannot be sent
    // gives Failed.
    if (!http || !wellFormed) {
        const auto kind = wellFormed ? ServicePlace::Kind::Failed : ServicePlace::Kind::None;
        completions.post(lifeline.bind(std::function<void()>([done, kind] { done({kind}); })));
        return;
    }
    platform::HttpRequestOptions options;
    options.maxRedirects = 0;
    options.maxBodyBytes = 4 * 1024;
    placeRequest = http->get(
        settings.siteAddress + "place?uid=" + uid + "&nut=" + std::to_string(nutType) + "&lvl=" + std::to_string(level),
        [done](const platform::HttpReply& reply) {
            // 404 must be tested before the general status check, which would turn "no score
            // there" into Failed.
            if (reply.answered && reply.status == 404) return done({ServicePlace::Kind::None});
            if (!reply.ok() || reply.status != 200) return done({ServicePlace::Kind::Failed});
            const auto place = readPlaceReply(reply.body);
            done(place ? *place : ServicePlace{ServicePlace::Kind::Failed});
        },
        options);
}

std::optional<std::vector<ServiceRecord>> readRecordsReply(std::string_view text) {
    pugi::xml_document document;
    if (!parse(document, text)) return std::nullopt;
    const auto root = document.child("records");
    if (!root) return std::nullopt;
    std::vector<ServiceRecord> records;
    for (const auto& record : root.children("record")) {
        const auto nutType = oneToThree(record.attribute("nut").value());
        const auto level = oneToThree(record.attribute("lvl").value());
        const auto score = play::Score::parse(record.attribute("value").value());
        // The upper bound is 1,000,000.00 in whole points; zero and the bound itself pass.
        if (!nutType || !level || !score || score->hundredths() < 0 || score->hundredths() > 100'000'000) return std::nullopt;
        records.push_back({*nutType, *level, *score});
    }
    // An empty records element gives an empty list, which callers can tell from the nullopt of an
    // unreadable answer.
    return records;
}

std::optional<ServicePlace> readPlaceReply(std::string_view text) {
    pugi::xml_document document;
    if (!parse(document, text)) return std::nullopt;
    const auto root = document.child("place");
    const auto place = count(root.attribute("rank").value());
    const auto of = count(root.attribute("of").value());
    // A missing root yields empty attributes, so testing it this late does no harm. Rank 3 of 2 is
    // refused, and an "of" of 0 can never pass because the rank is at least 1.
    if (!root || !place || !of || *place < 1 || *place > *of) return std::nullopt;
    return ServicePlace{ServicePlace::Kind::Found, *place, *of};
}

} // namespace online
