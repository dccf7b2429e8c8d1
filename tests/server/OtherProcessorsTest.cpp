// Plays recorded on other processors, stored by this build's service under --verify required: the
// replay checker built for arm64 (run under qemu-user) and for wasm32 (run under Node) records
// a level replay's presses as the game on that processor would send them, and the service plays
// each again here to the same score. Built only where the release build makes those checkers.
#include "support/ServiceProcess.h"

#include "play/PlayVersion.h"
#include "play/Replay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

namespace {

using servertest::ServiceProcess;
using servertest::TempDir;

struct Recording {
    std::string outcomeLine;
    play::Replay replay;
};

// Runs CHECKER --record on one of tests/replays and reads back what it recorded.
Recording recordWith(const std::string& checker, const std::string& name, const TempDir& dir) {
    const std::string out = dir.file(name + ".replay");
    const std::string command = checker + " --record " QUILLABY_SOURCE_DIR "/tests/replays/" + name + ".replay " + out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    Recording recording;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) recording.outcomeLine += buffer;
    std::string error;
    auto replay = play::Replay::load(out, error);
    EXPECT_TRUE(replay) << command << ": " << error;
    if (replay) recording.replay = *replay;
    return recording;
}

struct Processor {
    const char* name;
    const char* checker;
    const char* replay;
};

class OtherProcessors : public ::testing::TestWithParam<Processor> {};

TEST_P(OtherProcessors, TheirRecordedPlaysAreStoredUnderRequiredVerification) {
    const Processor& processor = GetParam();
    if (std::string(processor.checker).empty()) GTEST_SKIP() << "no " << processor.name << " checker in this build";
    TempDir dir;
    const Recording recorded = recordWith(processor.checker, processor.replay, dir);
    ASSERT_FALSE(recorded.outcomeLine.empty());
    const auto outcome = nlohmann::json::parse(recorded.outcomeLine);
    ASSERT_EQ(outcome["result"], "won") << recorded.outcomeLine;
    // The same play version as this build's, and the end at the update the play was won in.
    EXPECT_EQ(recorded.replay.playVersion, play::playVersion());
    EXPECT_EQ(recorded.replay.end, outcome["frames"].get<std::int64_t>());

    ServiceProcess service({"--db", "sqlite:" + dir.file("scores.sqlite"), "--trust-uids", "--verify", "required"});
    auto client = service.client();
    const std::string score = outcome["score"].dump();
    const servertest::SubmissionForm form{"4242", score, recorded.replay.nutType, recorded.replay.level, {},
                                          recorded.replay.toText()};
    const auto answer = client.Post(servertest::subPath, form.body(), servertest::formType);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    const auto stored = client.Post(servertest::getPath, servertest::queryBody(recorded.replay.nutType, recorded.replay.level, {"4242"}),
                                    servertest::formType);
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->body.find("<value>" + score + "</value>"), std::string::npos) << stored->body;
}

INSTANTIATE_TEST_SUITE_P(Recorders, OtherProcessors,
                         ::testing::Values(Processor{"arm64", QUILLABY_ARM64_CHECKER, "level1-nut1"},
                                           Processor{"wasm32", QUILLABY_WASM32_CHECKER, "level2-nut3"}),
                         [](const auto& row) { return std::string(row.param.name == std::string("arm64") ? "Arm64" : "Wasm32"); });

} // namespace
