// The executable's command line: every bad value is one line on standard error and exit status 2.
#include "support/Headless.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>

namespace {

// Runs the built executable through a shell, with a fresh data directory for each run, and judges
// it from outside by its exit status and its standard error. runGame returns both as a GameRun,
// and the tests compare them. Settings files go into the test's own directory, which has to
// outlive the runs that read them.
struct GameRun {
    int status;
    std::string errors;
};

GameRun runGame(const std::string& arguments) {
    testsupport::TempDir dir;
    const std::string command = std::string("SDL_AUDIODRIVER=dummy ") + QUILLABY_BINARY_DIR + "/quillaby --headless --data-dir " +
                                dir.path() + " " + arguments + " 2>" + dir.file("stderr") + " >/dev/null";
    const int raw = std::system(command.c_str());
    std::ifstream in(dir.file("stderr"));
    std::string errors((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // std::system returns a wait status, not the exit code, so it is decoded here; an abnormal end
    // gives -1, which no test expects.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, errors};
}

} // namespace

TEST(CommandLine, BadValuesGetOneLineAndStatusTwo) {
    testsupport::TempDir dir;
    std::ofstream(dir.file("unknown.json")) << R"({"siteAddress":"http://127.0.0.1:1/","colour":"green"})";
    std::ofstream(dir.file("broken.json")) << R"({"siteAddress": )";
    std::ofstream(dir.file("number.json")) << R"({"facebookAppId": 123})";
    const std::string cases[] = {
        "--dpi 200", "--dpi x", "--stage 960", "--stage 960x", "--stage 10x10", "--stage 99999x640",
        "--platform windows", "--frames 0", "--frames -3", "--seed banana", "--assets /no/such/folder",
        "--settings /no/such/file.json", "--settings " + dir.file("unknown.json"),
        "--settings " + dir.file("broken.json"), "--settings " + dir.file("number.json"), "--no-such-option",
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments);
        const GameRun run = runGame(arguments);
        EXPECT_EQ(run.status, 2);
        // Needed before the next check: on empty text size() - 1 wraps round to npos, which is
        // also what find returns, and the comparison would pass.
        ASSERT_FALSE(run.errors.empty());
        // The first newline must be the last character: "a\n" has it at 1 with size 2, while a
        // second line leaves it too early.
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
        EXPECT_EQ(run.errors.rfind("quillaby: ", 0), 0u);
    }
}

TEST(CommandLine, AGoodRunStopsAfterItsFramesAndSavesItsScreenshot) {
    testsupport::TempDir dir;
    std::ofstream(dir.file("settings.json")) << R"({"siteAddress":"http://127.0.0.1:9/lab/brackenfold/quillaby/"})";
    const GameRun run = runGame("--frames 3 --dpi 240 --stage 800x480 --platform ios --seed 7 --settings " +
                            dir.file("settings.json") + " --screenshot " + dir.file("shot.png"));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(std::filesystem::exists(dir.file("shot.png")));
}
