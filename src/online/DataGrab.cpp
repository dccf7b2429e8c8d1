/*
 * Posts score submissions and score queries as web forms and hands the replies to subscribers. A
 * public method checks the thread, builds its field list and passes it to Channel::send, whose
 * reply comes back through deliver to one of two subscriber lists. Replay requests go to
 * ReplayFetch instead. Parsing is a step apart: deliver passes on the raw text, and readScoreReply
 * turns such a text into entries.
 */
#include "online/DataGrab.h"

#include "platform/CompletionQueue.h"
#include "platform/Contract.h"
#include "platform/CredentialStore.h"
#include "online/FacebookClient.h"
#include "platform/Services.h"
#include "platform/Settings.h"

#include <pugixml.hpp>

#include <cstdlib>

namespace online {

void DataGrab::Channel::onComplete(std::function<void(const std::string&)> subscriber) {
    completionSubscribers.push_back(std::move(subscriber));
}

void DataGrab::Channel::onIoError(std::function<void()> subscriber) {
    failureSubscribers.push_back(std::move(subscriber));
}

// Keeps the fields before posting, so fields() shows the latest request even when it fails. Both
// branches end in deliver, so subscribers see a missing service as an ordinary failure.
void DataGrab::Channel::send(DataGrab& owner, const std::string& address, platform::HttpFields fields) {
    lastFields = std::move(fields);
    auto onReply = [this](const platform::HttpReply& reply) { deliver(reply); };
    if (owner.http) {
        request = owner.http->post(address, lastFields, onReply);
        return;
    }
    // Without a network service the failure still comes on a later turn, like any other reply.
    request = platform::HttpRequest{};
    owner.completions.post([this, alive = lifeline.watch()] {
        if (!alive.expired()) deliver(platform::HttpReply{false, 0, {}, "no network service"});
    });
}

void DataGrab::Channel::deliver(const platform::HttpReply& reply) {
    // Copies: a subscriber may subscribe again or send the next request while being called.
    if (reply.ok()) {
        const auto subscribers = completionSubscribers;
        for (const auto& subscriber : subscribers) subscriber(reply.body);
    } else {
        const auto subscribers = failureSubscribers;
        for (const auto& subscriber : subscribers) subscriber();
    }
}

DataGrab::DataGrab(platform::Services& services)
    : DataGrab(services.http, services.completions, services.settings, services.credentials) {}

DataGrab::DataGrab(platform::Http* httpService, platform::CompletionQueue& queue, const platform::Settings& siteSettings,
                   const platform::CredentialStore& credentialStore)
    : http(httpService), completions(queue), settings(siteSettings), credentials(credentialStore),
      replays(httpService, queue, siteSettings) {
    QUILLABY_EXPECT_MAIN_THREAD();
}

void DataGrab::submitScores(const std::string& uid, int nutType, int level, play::Score score, const std::string& replay) {
    QUILLABY_EXPECT_MAIN_THREAD();
    platform::HttpFields fields = {
        {"uid", uid},
        {"nut", std::to_string(nutType)},
        {"lvl", std::to_string(level)},
        {"val", score.toText()},
    };
    // A token set by useToken wins over the stored one; with neither, the form goes out without a
    // token field.
    if (!sessionToken.empty()) fields.emplace_back("token", sessionToken);
    else if (const auto stored = credentials.read(); stored && !stored->token.empty()) fields.emplace_back("token", stored->token);
    if (!replay.empty()) fields.emplace_back("replay", replay);
    loaderSub.send(*this, settings.siteAddress + "zindleSub.php", std::move(fields));
}

void DataGrab::getScores(const std::string& uid, const platform::Records* friends, int nutType, int level,
                         int firstFixed, int secondFixed) {
    QUILLABY_EXPECT_MAIN_THREAD();
    // All values share one name, so only their position tells them apart: nut type 2, level 5,
    // fixed 10 and 11, friends 7 and 8 and player 9 go out as 2, 5, 10, 11, 7, 8, 9. A friend
    // record without a uid sends an empty value.
    platform::HttpFields fields = {
        {"data[]", std::to_string(nutType)},
        {"data[]", std::to_string(level)},
        {"data[]", std::to_string(firstFixed)},
        {"data[]", std::to_string(secondFixed)},
    };
    if (friends) {
        for (const auto& record : *friends) {
            const auto friendUid = record.find("uid");
            fields.emplace_back("data[]", friendUid == record.end() ? std::string{} : friendUid->second);
        }
    }
    fields.emplace_back("data[]", uid);
    loaderGet.send(*this, settings.siteAddress + "zindleGet.php", std::move(fields));
}

void DataGrab::getReplay(const std::string& uid, int nutType, int level, std::function<void(ReplayFetch::Answer)> answer) {
    QUILLABY_EXPECT_MAIN_THREAD();
    // Level goes before nutType here, the reverse of this method's own order; both are int, so the
    // compiler would not notice a swap.
    replays.fetch(uid, level, nutType, std::move(answer));
}

std::optional<std::vector<ScoreEntry>> readScoreReply(std::string_view text) {
    pugi::xml_document document;
    // A fragment keeps text beside the root as a node of its own, so that it can be refused;
    // white space alone makes no node, and the declaration, comments and doctype are skipped.
    const auto parsed = document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_fragment);
    if (!parsed) return std::nullopt;

    std::vector<pugi::xml_node> topLevel;
    for (const auto& node : document.children()) topLevel.push_back(node);
    // An element with text beside it makes two nodes and is refused here. Empty text makes none
    // and plain text a single text node; both go on to the empty result below.
    if (topLevel.size() > 1) return std::nullopt;
    std::vector<ScoreEntry> entries;
    if (topLevel.empty() || topLevel[0].type() != pugi::node_element) return entries;   // no markup at all

    for (const auto& user : topLevel[0].children("user")) {
        // A missing attribute or child gives a null pugixml handle, which reads as empty text, so
        // an incomplete user still becomes an entry.
        entries.push_back(ScoreEntry{user.attribute("uid").value(), user.child("uid").text().get(),
                                     user.child("value").text().get()});
    }
    return entries;
}

} // namespace online
