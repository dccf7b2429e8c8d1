// libFuzzer target: any request the service can receive, through form parsing, validation and
// the routes (the replay route's query string and If-None-Match among them), on a store kept in
// memory. Checks what validation promises about what it accepts.
#include "play/Score.h"
#include "server/core/Form.h"
#include "server/store/ReplayPack.h"
#include "server/service/ScoreService.h"
#include "server/store/ScoreStore.h"
#include "server/core/ServerLog.h"
#include "server/core/Validation.h"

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
    std::vector<server::BestScore> best(int nutType, int level, const std::vector<std::string>& uids) override {
        if (uids.empty() || uids.size() > 1000) std::abort();
        std::vector<server::BestScore> found;
        for (const auto& uid : uids) {
            if (!server::isUid(uid)) std::abort();
            if (const auto stored = scores.find(uid + "/" + std::to_string(nutType * 10 + level)); stored != scores.end())
                found.push_back({uid, stored->second});
        }
        return found;
    }
    // A stored play: a packed replay, or for uids ending in an odd digit bytes that do not unpack.
    void playThen(std::string uid, int nutType, int level,
                  std::function<void(std::optional<server::StoredPlay>, server::Outcome)> done) override {
        if (!server::isUid(uid) || nutType < 1 || nutType > 3 || level < 1 || level > 3) std::abort();
        const auto found = best(nutType, level, {uid});
        if (found.empty()) return done(std::nullopt, server::Outcome::ok());
        const bool odd = (uid.back() - '0') % 2 == 1;
        done(server::StoredPlay{found.front().hundredths, odd ? std::string("not zlib") : server::packReplay("the play of " + uid)},
             server::Outcome::ok());
    }

private:
    std::map<std::string, std::int64_t> scores;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryStore store;
    static const server::ScoreService service(store, nullptr, server::SiteFiles{"page", "icon"});
    if (size == 0) return 0;
    // The first byte picks the route and method; the rest is the body, or for the replay route the
    // query string, then after a line end the If-None-Match header.
    static const char* const paths[] = {"/lab/brackenfold/quillaby/zindleSub.php", "/lab/brackenfold/quillaby/zindleGet.php",
                                        "/lab/brackenfold/quillaby/external.php", "/healthz",
                                        "/lab/brackenfold/quillaby/replay", "/lab/brackenfold/quillaby/replay",
                                        "/lab/brackenfold/quillaby/replay", "/metrics"};
    static const char* const methods[] = {"POST", "GET", "HEAD", "PUT"};
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view path = paths[data[0] & 7];
    const std::string_view method = path.ends_with("/replay") ? ((data[0] >> 3) & 1 ? "HEAD" : "GET") : methods[(data[0] >> 3) & 3];
    server::Request request{method, path, "application/x-www-form-urlencoded", body};
    if (path.ends_with("/replay")) {
        const auto end = body.find('\n');
        request.body = {};
        request.query = body.substr(0, end);
        request.ifNoneMatch = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    }
    const auto reply = service.handle(request);
    const bool noBody = reply.status == 304;
    if (reply.status < 200 || reply.status > 599 || reply.body.empty() != noBody) std::abort();
    if (path.ends_with("/replay") && reply.status == 200 && !reply.body.starts_with("the play of ")) std::abort();

    // A score that validation accepts reads back as itself.
    for (const auto& [name, value] : server::parseForm(body)) {
        if (name != "val") continue;
        if (const auto hundredths = server::parseHundredths(value)) {
            if (server::parseHundredths(play::Score::fromHundredths(*hundredths).toText()) != hundredths) std::abort();
        }
    }
    return 0;
}
