// replay-bodies OUT_DIR: writes the submission of each of the nine test replays, as the game sends
// it (nut, level, score and the replay with this build's play version; the uid is left for the load
// script to put in front), one file each, for bench/server/verify-load.sh.
#include "play/PlayVersion.h"
#include "play/Replay.h"

#include <curl/curl.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

namespace {

std::string escaped(const std::string& text) {
    std::unique_ptr<char, decltype(&curl_free)> out(curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())),
                                                    &curl_free);
    return out ? std::string(out.get()) : std::string();
}

// The value of "key": in an outcome line, as written.
std::string field(const std::string& line, const std::string& key) {
    const auto at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 3;
    return line.substr(start, line.find_first_of(",}", start) - start);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: replay-bodies OUT_DIR\n";
        return 2;
    }
    for (int level = 1; level <= 3; ++level) {
        for (int nut = 1; nut <= 3; ++nut) {
            const std::string base = std::string(QUILLABY_REPLAY_DIR) + "/level" + std::to_string(level) + "-nut" +
                                     std::to_string(nut);
            std::string error;
            auto replay = play::Replay::load(base + ".replay", error);
            std::ifstream outcomeFile(base + ".outcome");
            std::string outcome;
            std::getline(outcomeFile, outcome);
            if (!replay || outcome.empty()) {
                std::cerr << "replay-bodies: " << base << ": " << (error.empty() ? "no outcome" : error) << "\n";
                return 1;
            }
            replay->playVersion = play::playVersion();
            replay->end = std::stoll(field(outcome, "frames"));
            std::ofstream out(std::string(argv[1]) + "/level" + std::to_string(level) + "-nut" + std::to_string(nut));
            out << "&nut=" << nut << "&lvl=" << level << "&val=" << field(outcome, "score")
                << "&replay=" << escaped(replay->toText());
        }
    }
    return 0;
}
