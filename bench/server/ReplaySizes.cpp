// replay-sizes: the bytes a best score's replay takes in the store: each of the nine test plays as
// the game sends it (this build's play version, the end line at its outcome's update), and the
// largest play the service takes (presses until the longest Normal play, cut to the 40 KiB a
// replay may hold), with their text's size beside; then the median and the largest of the nine.
#include "support/HeaviestReplay.h"
#include "play/PlayVersion.h"
#include "play/Replay.h"
#include "server/store/ReplayPack.h"
#include "server/verify/Verifier.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string field(const std::string& line, const std::string& key) {
    const auto at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 3;
    return line.substr(start, line.find_first_of(",}", start) - start);
}

} // namespace

int main() {
    std::vector<std::size_t> packedSizes;
    std::printf("%-16s %8s %8s %6s\n", "replay", "text", "stored", "ratio");
    const auto show = [](const std::string& name, const std::string& text, std::size_t packed) {
        std::printf("%-16s %8zu %8zu %6.2f\n", name.c_str(), text.size(), packed,
                    static_cast<double>(packed) / static_cast<double>(text.size()));
    };
    for (int level = 1; level <= 3; ++level)
        for (int nut = 1; nut <= 3; ++nut) {
            const std::string name = "level" + std::to_string(level) + "-nut" + std::to_string(nut);
            const std::string base = std::string(QUILLABY_REPLAY_DIR) + "/" + name;
            std::string error;
            auto replay = play::Replay::load(base + ".replay", error);
            std::ifstream outcomeFile(base + ".outcome");
            std::string outcome;
            std::getline(outcomeFile, outcome);
            if (!replay || outcome.empty()) {
                std::fprintf(stderr, "replay-sizes: %s: %s\n", base.c_str(), error.empty() ? "no outcome" : error.c_str());
                return 1;
            }
            replay->playVersion = play::playVersion();
            replay->end = std::stoll(field(outcome, "frames"));
            const std::string text = replay->toText();
            packedSizes.push_back(server::packReplay(text).size());
            show(name, text, packedSizes.back());
        }
    const std::string largest = servertest::heaviestReplay(server::maxReplayBytes);
    show("largest taken", largest, server::packReplay(largest).size());
    std::sort(packedSizes.begin(), packedSizes.end());
    std::printf("the nine: median %zu bytes, largest %zu bytes stored\n", packedSizes[packedSizes.size() / 2],
                packedSizes.back());
    return 0;
}
