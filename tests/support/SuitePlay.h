// SuitePlay: the plays of tests/replays as the game sends them today, for the tests that post
// verified scores.
#pragma once
#include "play/PlayVersion.h"
#include "play/Replay.h"
#include "play/Score.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace servertest {

struct SuitePlay {
    int level = 0, nutType = 0;
    std::int64_t hundredths = 0;
    std::string replay;
};

// One of tests/replays, with this build's play version and the end line at the update its
// recorded outcome came in.
inline SuitePlay suitePlay(int level, int nutType) {
    const std::string base = QUILLABY_SOURCE_DIR "/tests/replays/level" + std::to_string(level) + "-nut" +
                             std::to_string(nutType);
    std::string error;
    auto replay = play::Replay::load(base + ".replay", error);
    EXPECT_TRUE(replay) << error;
    if (!replay) return {};
    std::ifstream in(base + ".outcome");
    std::stringstream text;
    text << in.rdbuf();
    const auto outcome = nlohmann::json::parse(text.str());
    replay->playVersion = play::playVersion();
    replay->end = outcome["frames"].get<std::int64_t>();
    const auto score = play::Score::parse(outcome["score"].dump());
    EXPECT_TRUE(score) << base << ".outcome";
    return {level, nutType, score ? score->hundredths() : 0, replay->toText()};
}

} // namespace servertest
