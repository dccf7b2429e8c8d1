// One build of the play, timed: bench_crossplay (the project's Box2D and math) and
// bench_crossplay_system (Debian's Box2D and the C library's math) are this program built twice.
//
//   bench_crossplay DIR ROUNDS
//
// DIR holds the nine level replays. Each round plays them all (every update of each play, as the
// score service's verifier does) and one 60 s play (a generated corpus play of drags, run to
// 1,800 updates), and prints "round N us-per-update U nine-ms M sixty-ms S"; compare.sh runs the
// two builds in turn.
#include "Corpus.h"

#include "play/Replay.h"
#include "play/ReplayRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIR ROUNDS\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int rounds = std::max(1, std::atoi(argv[2]));
    const auto levelReplays = playalone::loadLevelReplays(dir);
    if (!levelReplays) return 2;
    const auto& replays = *levelReplays;
    // A generated play of drags over level 1 that runs the whole minute.
    const auto corpus = playalone::makeCorpus(replays);
    const auto sixty = std::find_if(corpus.begin(), corpus.end(), [](const playalone::CorpusPlay& p) {
        return p.name.ends_with("-drags") && p.updateLimit >= 1800;
    });
    using Clock = std::chrono::steady_clock;
    for (int round = 1; round <= rounds; ++round) {
        std::int64_t updates = 0;
        const auto start = Clock::now();
        // At most 1,300 updates each (the longest of the nine wins in 1,251), so that a build whose
        // floats take a play elsewhere still runs about as many updates.
        for (const auto& replay : replays) updates += play::replayPlay(replay, 1300).frames;
        const auto nineDone = Clock::now();
        const auto minute = play::replayPlay(sixty->replay, 1800);
        const auto end = Clock::now();
        // The whole corpus: the same presses on both builds, so the plays' floats may part but the
        // work is alike over 288 plays.
        std::int64_t corpusUpdates = 0;
        for (const auto& corpusPlay : corpus) corpusUpdates += play::replayPlay(corpusPlay.replay, corpusPlay.updateLimit).frames;
        const double corpusUs = std::chrono::duration<double, std::micro>(Clock::now() - end).count();
        const double nineUs = std::chrono::duration<double, std::micro>(nineDone - start).count();
        std::printf("round %d us-per-update %.3f nine-ms %.2f sixty-ms %.2f corpus-us-per-update %.3f (%lld updates)\n", round,
                    nineUs / double(updates), nineUs / 1000, std::chrono::duration<double, std::milli>(end - nineDone).count(),
                    corpusUs / double(corpusUpdates), static_cast<long long>(minute.frames));
    }
    return 0;
}
