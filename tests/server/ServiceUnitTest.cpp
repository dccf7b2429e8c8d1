// deploy/quillaby-scores@.service: systemd reads it without a complaint, its exposure stays at
// most 2.0, and the service runs in its sandbox. systemd is not the first process here, so the
// sandbox is the unit's settings applied by hand (tests/server/hardened/run).
#include "support/ServiceProcess.h"
#include "support/SuitePlay.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

using servertest::ServiceProcess;
using servertest::TempDir;
using servertest::formType;
using servertest::getPath;
using servertest::queryBody;
using servertest::statusOf;
using servertest::subPath;

const std::string unitFile = std::string(QUILLABY_SOURCE_DIR) + "/deploy/quillaby-scores@.service";
const std::string sandbox = std::string(QUILLABY_SOURCE_DIR) + "/tests/server/hardened/run";

// Runs command through the shell; its exit status, and its output (both streams) in said.
int run(const std::string& command, std::string& said) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    said.clear();
    char chunk[4096];
    for (std::size_t read; (read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) said.append(chunk, read);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Why the sandbox cannot be made here, or nothing: it needs root, and a root file system that is
// a mount of its own (in a chroot it is not, and a mount namespace cannot make it private).
std::string noSandboxHere() {
    if (geteuid() != 0) return "the sandbox's mount namespace needs root";
    std::string said;
    if (run("unshare --mount --propagation private -- /bin/true", said) != 0)
        return "no private mount namespace here: " + said;
    return {};
}

TEST(ServiceUnit, VerifiesAndExposesAtMostTwo) {
    // verify checks that ExecStart names a program, so it reads the unit in a root of its own
    // with the program, an instance's settings and systemd's own units where the unit expects them.
    TempDir root;
    const auto at = std::filesystem::path(root.path());
    std::filesystem::create_directories(at / "usr/local/bin");
    std::filesystem::create_directories(at / "etc/systemd/system");
    std::filesystem::create_directories(at / "etc/quillaby-scores");
    std::filesystem::create_directories(at / "usr/lib/systemd");
    std::filesystem::copy(std::string(QUILLABY_BINARY_DIR) + "/quillaby-scores", at / "usr/local/bin/quillaby-scores");
    std::filesystem::copy(unitFile, at / "etc/systemd/system/quillaby-scores@.service");
    std::filesystem::copy("/usr/lib/systemd/system", at / "usr/lib/systemd/system", std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    std::ofstream(at / "etc/quillaby-scores/one.env") << "QUILLABY_LISTEN=127.0.0.1:8081\n";
    std::string said;
    EXPECT_EQ(run("systemd-analyze verify --root=" + root.path() + " quillaby-scores@one.service", said), 0) << said;
    EXPECT_EQ(said, "");   // an unknown or misspelt setting is only a warning
    // --threshold makes the exposure above 2.0 an exit status of its own.
    EXPECT_EQ(run("systemd-analyze security --offline=true --threshold=20 " + unitFile, said), 0) << said;
    std::smatch level;
    ASSERT_TRUE(std::regex_search(said, level, std::regex(R"(Overall exposure level for \S+: (\d+\.\d))"))) << said;
    EXPECT_LE(std::stod(level[1]), 2.0);
}

// The sandbox bites: the file systems are read-only, the user has no privileges, and a system
// call outside the unit's filter is refused.
TEST(ServiceUnit, SandboxRefusesWhatTheUnitForbids) {
    if (const auto why = noSandboxHere(); !why.empty()) GTEST_SKIP() << why;
    std::string said;
    EXPECT_EQ(run(sandbox + " /usr/bin/id -u", said), 0) << said;
    EXPECT_EQ(said, "65534\n");
    EXPECT_NE(run(sandbox + " /usr/bin/touch /var/lib/quillaby-sandbox-test", said), 0) << said;
    EXPECT_FALSE(std::filesystem::exists("/var/lib/quillaby-sandbox-test"));
    EXPECT_EQ(run(sandbox + " /usr/bin/touch /tmp/state/scores.sqlite", said), 0) << said;
    run(sandbox + " /usr/bin/nice -n 5 /bin/true", said);   // setpriority, of @resources: nice goes on without
    EXPECT_NE(said.find("cannot set niceness: Operation not permitted"), std::string::npos) << said;
}

// The service in the unit's sandbox: it starts, verifies and stores a play, answers queries,
// its readiness and metrics, and stops cleanly.
TEST(ServiceUnit, ServiceRunsInTheUnitsSandbox) {
    if (const auto why = noSandboxHere(); !why.empty()) GTEST_SKIP() << why;
    // LeakSanitizer looks at the threads at exit through ptrace, which the filter refuses (as the
    // unit would): under the sanitizers the leak check is left to the other tests.
    ServiceProcess service({"--db", "sqlite:/tmp/state/scores.sqlite", "--trust-uids", "--verify", "required"},
                           {.environment = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"}, .wrapper = {sandbox}});
    ASSERT_GT(service.port(), 0) << service.errors();
    auto client = service.client();
    const servertest::SuitePlay play = servertest::suitePlay(1, 1);
    const std::string submission =
        servertest::SubmissionForm{"7", play::Score::fromHundredths(play.hundredths).toText(), 1, 1, {}, play.replay}.body();
    EXPECT_EQ(statusOf(client.Post(subPath, submission, formType)), 200) << service.errors();
    const auto answer = client.Post(getPath, queryBody(1, 1, {"7"}), formType);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("<uid>7</uid>"), std::string::npos) << answer->body;
    EXPECT_EQ(statusOf(client.Get("/readyz")), 200);
    const auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_NE(metrics->body.find("\nprocess_open_fds "), std::string::npos);
    EXPECT_EQ(service.terminate(), 0) << service.errors();
    EXPECT_NE(service.errors().find("info quillaby-scores: stopped"), std::string::npos) << service.errors();
}

} // namespace
