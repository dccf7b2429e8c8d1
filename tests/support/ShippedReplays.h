// ShippedReplays: the plays the project ships in tests/replays, read as they are. One of another
// play version is the file's fault (tools/make_plays.sh makes them anew), never the test's to mend.
#pragma once
#include "play/Replay.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// tests/replays/level<L>-nut<N><extension>: ".replay", or ".outcome" for the line it recorded.
inline std::string shippedFile(int level, int nutType, const std::string& extension) {
    return QUILLABY_SOURCE_DIR "/tests/replays/level" + std::to_string(level) + "-nut" + std::to_string(nutType) +
           extension;
}

// The shipped replay of a level and nut type; where it cannot be read, the test fails and the
// replay is empty.
inline play::Replay shippedReplay(int level, int nutType) {
    std::string error;
    auto replay = play::Replay::load(shippedFile(level, nutType, ".replay"), error);
    EXPECT_TRUE(replay) << error;
    return replay.value_or(play::Replay{});
}

} // namespace testsupport
