// quillaby-replay-check: the play alone, for checking that a build plays replays as recorded.
//
//   quillaby-replay-check REPLAY [EXPECTED]     plays REPLAY, prints its outcome line; with EXPECTED
//                                               (a file holding the recorded line) exits 1 unless
//                                               the two are the same
//   quillaby-replay-check --version             prints the play version
//   quillaby-replay-check --record REPLAY OUT   plays REPLAY's presses and writes this build's own
//                                               recording of the play to OUT
//   quillaby-replay-check --corpus DIR [EXPECTED] [PART/PARTS]
//                                               plays the corpus made from DIR's nine level replays
//                                               and prints one line a play; with EXPECTED exits 1
//                                               at the first play and update that differ from it;
//                                               PART/PARTS (1/4) plays every PARTS-th play only
//   quillaby-replay-check --rate DIR            plays DIR's nine level replays over and over for two
//                                               seconds and prints how many it played a second
#include "Corpus.h"

#include "play/Game.h"
#include "play/PlayVersion.h"
#include "play/ReplayRun.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace {

std::optional<play::Replay> loadReplay(const std::string& path) {
    std::string error;
    auto replay = play::Replay::load(path, error);
    if (!replay) std::cerr << path << ": " << error << "\n";
    return replay;
}

int check(const std::string& replayPath, const char* expectedPath) {
    const auto replay = loadReplay(replayPath);
    if (!replay) return 2;
    const std::string line = play::replayPlay(*replay).line();
    std::cout << line << "\n";
    if (!expectedPath) return 0;
    std::ifstream file(expectedPath);
    std::string expected;
    if (!std::getline(file, expected)) {
        std::cerr << expectedPath << ": no outcome line\n";
        return 2;
    }
    if (line != expected) {
        std::cerr << "recorded: " << expected << "\n" << playalone::playChangedAdvice << "\n";
        return 1;
    }
    return 0;
}

int record(const std::string& replayPath, const std::string& outPath) {
    const auto replay = loadReplay(replayPath);
    if (!replay) return 2;
    play::Replay recording;
    const auto outcome = play::replayPlay(*replay, 30 * 3600, [&](play::Game& game) { recording = game.replay(); });
    if (!recording.save(outPath)) {
        std::cerr << outPath << ": cannot write\n";
        return 2;
    }
    std::cout << outcome.line() << "\n";
    return 0;
}

int corpus(const std::string& dir, const char* expectedPath, const char* part) {
    const auto levelReplays = playalone::loadLevelReplays(dir);
    if (!levelReplays) return 2;
    int index = 1, parts = 1;
    if (part && (std::sscanf(part, "%d/%d", &index, &parts) != 2 || parts < 1 || index < 1 || index > parts)) {
        std::cerr << "bad part " << part << " (say 1/4)\n";
        return 2;
    }
    const auto plays = playalone::makeCorpus(*levelReplays);
    std::string expected, actual;
    if (expectedPath) {
        std::ifstream file(expectedPath);
        if (!file) {
            std::cerr << expectedPath << ": cannot read\n";
            return 2;
        }
        std::string line;
        for (std::size_t k = 0; std::getline(file, line); ++k)
            if (static_cast<int>(k % parts) == index - 1) expected += line + "\n";
    }
    for (std::size_t k = 0; k < plays.size(); ++k) {
        if (static_cast<int>(k % parts) != index - 1) continue;
        const std::string line = playalone::playCorpusLine(plays[k]);
        actual += line + "\n";
        if (!expectedPath) std::cout << line << "\n";
    }
    if (!expectedPath) return 0;
    const std::string difference = playalone::firstDifference(expected, actual);
    if (difference.empty()) {
        std::cout << "corpus part " << index << "/" << parts << ": all plays as recorded\n";
        return 0;
    }
    std::cerr << difference << "\n" << playalone::playChangedAdvice << "\n";
    return 1;
}

int rate(const std::string& dir) {
    const auto replays = playalone::loadLevelReplays(dir);
    if (!replays) return 2;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    long played = 0;
    std::chrono::duration<double> spent{};
    while (spent.count() < 2.0) {
        for (const auto& replay : *replays) play::replayPlay(replay);
        played += static_cast<long>(replays->size());
        spent = Clock::now() - start;
    }
    std::cout << played / spent.count() << " replays per second\n";
    return 0;
}

int usage() {
    std::cerr << "usage: quillaby-replay-check REPLAY [EXPECTED] | --version | --record REPLAY OUT |"
                 " --corpus DIR [EXPECTED] [PART/PARTS] | --rate DIR\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    if (args[0] == "--version") {
        if (args.size() != 1) return usage();
        std::cout << play::playVersion() << "\n";
        return 0;
    }
    if (args[0] == "--rate") return args.size() == 2 ? rate(args[1]) : usage();
    if (args[0] == "--record") return args.size() == 3 ? record(args[1], args[2]) : usage();
    if (args[0] == "--corpus") {
        if (args.size() < 2 || args.size() > 4) return usage();
        return corpus(args[1], args.size() > 2 ? argv[3] : nullptr, args.size() > 3 ? argv[4] : nullptr);
    }
    if (args.size() > 2 || args[0].starts_with("--")) return usage();
    return check(args[0], args.size() == 2 ? argv[2] : nullptr);
}
