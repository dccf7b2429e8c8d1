// SuitePlay: the plays of tests/replays as they ship, for the tests that post verified scores.
#pragma once
#include "play/PlayVersion.h"
#include "play/Replay.h"
#include "play/Score.h"
#include "support/ShippedReplays.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace servertest {

struct SuitePlay {
    int level = 0, nutType = 0;
    std::int64_t hundredths = 0;   // the score its recorded outcome gives
    std::string replay;            // the file's text, unchanged
};

inline std::string wholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The replay in path, as the game would send it, with the score of the outcome recorded beside it
// (its .outcome). A replay of another play version fails the test: the shipped file is stale.
inline SuitePlay shippedPlay(const std::string& path, const std::string& outcomePath) {
    SuitePlay play;
    play.replay = wholeFile(path);
    std::string error;
    const auto replay = play::Replay::parse(play.replay, error);
    EXPECT_TRUE(replay) << path << ": " << error;
    if (!replay) return {};
    EXPECT_EQ(replay->playVersion, play::playVersion())
        << path << " is of another play version: make the shipped plays anew with tools/make_plays.sh";
    play.level = replay->level;
    play.nutType = replay->nutType;
    const auto outcome = nlohmann::json::parse(wholeFile(outcomePath), nullptr, false);
    const auto score = outcome.is_object() && outcome.contains("score") ? play::Score::parse(outcome["score"].dump())
                                                                          : std::nullopt;
    EXPECT_TRUE(score) << outcomePath;
    play.hundredths = score ? score->hundredths() : 0;
    return play;
}

// One of tests/replays.
inline SuitePlay suitePlay(int level, int nutType) {
    return shippedPlay(testsupport::shippedFile(level, nutType, ".replay"), testsupport::shippedFile(level, nutType, ".outcome"));
}

} // namespace servertest
