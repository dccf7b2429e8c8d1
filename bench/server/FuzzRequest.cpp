// libFuzzer target: any request the service can receive, through form parsing, validation and
// the routes, on a store kept in memory. Checks what validation promises about what it accepts.
#include "play/Score.h"
#include "server/Form.h"
#include "server/ScoreService.h"
#include "server/ScoreStore.h"
#include "server/ServerLog.h"
#include "server/Validation.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

namespace {

class MemoryStore final : public server::ScoreStore {
public:
    void submit(const server::SubmittedScore& score) override {
        const auto& [uid, nutType, level, hundredths] = std::tie(score.uid, score.nutType, score.level, score.hundredths);
        if (!server::isUid(uid) || nutType < 1 || nutType > 3 || level < 1 || level > 3 || hundredths < 0 ||
            hundredths > server::maxHundredths)
            std::abort();   // validation let something through that it promises to refuse
        if (scores.size() > 10'000) scores.clear();   // keeps the fuzzer's memory flat
        auto& stored = scores[uid + "/" + std::to_string(nutType * 10 + level)];
        if (stored == 0 || hundredths < stored) stored = hundredths;
    }
    std::vector<server::BestScore> best(int, int, const std::vector<std::string>& uids) override {
        if (uids.empty() || uids.size() > 1000) std::abort();
        for (const auto& uid : uids)
            if (!server::isUid(uid)) std::abort();
        return {};
    }

private:
    std::map<std::string, std::int64_t> scores;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryStore store;
    static const server::ScoreService service(store, nullptr, server::SiteFiles{"page", "icon"});
    if (size == 0) return 0;
    // The first byte picks the route and method; the rest is the body.
    static const char* const paths[] = {"/lab/brackenfold/quillaby/zindleSub.php", "/lab/brackenfold/quillaby/zindleGet.php",
                                        "/lab/brackenfold/quillaby/external.php", "/healthz"};
    static const char* const methods[] = {"POST", "GET", "HEAD", "PUT"};
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto reply = service.handle({methods[(data[0] >> 2) & 3], paths[data[0] & 3],
                                       "application/x-www-form-urlencoded", body});
    if (reply.status < 200 || reply.status > 599 || reply.body.empty()) std::abort();

    // A score that validation accepts reads back as itself.
    for (const auto& [name, value] : server::parseForm(body)) {
        if (name != "val") continue;
        if (const auto hundredths = server::parseHundredths(value)) {
            if (server::parseHundredths(play::Score::fromHundredths(*hundredths).toText()) != hundredths) std::abort();
        }
    }
    return 0;
}
