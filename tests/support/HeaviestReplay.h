// HeaviestReplay: the costliest replay the score service still plays, for the tests and benchmarks
// of its verification. It presses and releases the first hole every few updates until the longest
// play a Normal nut may have: the finger keeps the nut (and the world) busy and the play never
// finishes, so the verifier plays all of it; and it is as large as a replay may be (maxBytes, the
// service's limit), cut by whole presses.
#pragma once
#include "play/PlayVersion.h"
#include "play/Replay.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace servertest {

inline std::string heaviestReplay(std::size_t maxBytes, std::uint32_t seed = 0) {
    play::Replay replay;
    replay.level = 1;
    replay.nutType = 1;
    replay.seed = seed;
    replay.playVersion = play::playVersion();
    using Phase = platform::PointerEvent::Phase;
    constexpr std::int64_t longestNormalPlay = 18090;   // updates
    for (std::int64_t update = 1; update + 7 < longestNormalPlay; update += 14) {
        replay.events.push_back({update, {Phase::Down, 200, 140}});
        replay.events.push_back({update + 7, {Phase::Up, 200, 140}});
    }
    replay.end = longestNormalPlay;
    std::string text = replay.toText();
    while (text.size() > maxBytes) {
        replay.events.resize(replay.events.size() - 2);
        text = replay.toText();
    }
    return text;
}

} // namespace servertest
