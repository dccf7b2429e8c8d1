// The lines quillaby-scores writes to standard error, as an operator reads them: one shape for
// every line (a time and a level, or on the journal a priority), the build and the database said
// at the start, the stop said at the end, a client's text escaped, and a flood of the library's
// own messages held to the limit.
#include "support/ServiceProcess.h"

#include "platform/BuildIdentity.h"
#include "play/PlayVersion.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using servertest::ServiceProcess;
using servertest::linesOf;
using servertest::TempDir;
using servertest::formType;
using servertest::statusOf;
using servertest::subPath;

const std::regex plainLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (error|warning|notice|info) quillaby-scores: [ -~]*)");
const std::regex journalLine(R"(<[3-6]>[ -~]*)");

void expectEveryLine(const std::vector<std::string>& lines, const std::regex& shape) {
    for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, shape)) << "a line of another shape: " << line;
}

std::string identity() {
    return "quillaby-scores " + std::string(platform::programVersion()) + " commit " + std::string(platform::buildCommit()) +
           " play " + std::string(play::playVersion());
}

// Sends raw to the service on a connection of its own; reset: closed with a reset at once,
// before the answer, else the answer is read.
void sendRaw(int port, const std::string& raw, bool reset) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        if (send(fd, raw.data(), raw.size(), MSG_NOSIGNAL) > 0 && !reset) {
            char answer[4096];
            while (recv(fd, answer, sizeof answer, 0) > 0) {}
        }
        if (reset) {
            const linger now{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
    }
    close(fd);
}

// The first line names the build and the database, the listening line the schema and the
// scores loaded, the last one the stop; a PostgreSQL password shows nowhere.
TEST(ServiceLog, SaysTheBuildTheDatabaseAndTheStopInOneShape) {
    TempDir dir;
    const std::string db = "sqlite:" + dir.file("scores.sqlite");
    {
        ServiceProcess service({"--db", db, "--trust-uids"});
        EXPECT_EQ(statusOf(service.client().Post(subPath, "uid=7&nut=1&lvl=1&val=12.5", formType)), 200);
        EXPECT_EQ(service.terminate(), 0);
        const auto lines = linesOf(service.errors());
        ASSERT_GE(lines.size(), 3u);
        expectEveryLine(lines, plainLine);
        EXPECT_NE(lines.front().find(" info quillaby-scores: starting " + identity() + ", database " + db),
                  std::string::npos) << lines.front();
        EXPECT_NE(service.errors().find("notice quillaby-scores: sqlite: schema version 2 to 3 ("), std::string::npos);
        EXPECT_NE(service.errors().find(identity() + ", database " + db + " at schema version 3 with 0 scores loaded"),
                  std::string::npos) << service.errors();
        EXPECT_TRUE(lines.back().ends_with(" info quillaby-scores: stopped")) << lines.back();
    }
    ServiceProcess again({"--db", db, "--trust-uids"});
    EXPECT_NE(again.errors().find("at schema version 3 with 1 scores loaded"), std::string::npos) << again.errors();
    EXPECT_EQ(again.errors().find("schema version 2 to 3"), std::string::npos);   // nothing left to take

    const std::string database = servertest::freshPostgresDatabase();
    ASSERT_FALSE(database.empty());
    const auto user = database.find("://test@");
    ASSERT_NE(user, std::string::npos);
    // The tests' cluster trusts its user, so the password is sent and never needed.
    std::string withPassword = database;
    withPassword.replace(user, 8, "://test:hunter2@");
    withPassword += "?password=hunter3&application_name=quillaby";
    ServiceProcess postgres({"--db", withPassword, "--trust-uids"});
    EXPECT_EQ(postgres.terminate(), 0);
    const std::string said = postgres.errors();
    EXPECT_EQ(said.find("hunter"), std::string::npos) << said;
    EXPECT_NE(said.find("database " + database + " at schema version 3 with 0 scores loaded"), std::string::npos) << said;
}

// Standard error is the journal: each line starts with its priority and carries no time, which
// the journal adds.
TEST(ServiceLog, WritesPrioritiesOnTheJournal) {
    TempDir dir;
    const std::string file = dir.file("scores.sqlite");
    ServiceProcess service({"--db", "sqlite:" + file, "--trust-uids"}, {.stderrIsJournal = true});
    std::filesystem::remove(file);
    EXPECT_EQ(statusOf(service.client().Post(subPath, "uid=7&nut=1&lvl=1&val=12.5", formType)), 503);
    EXPECT_EQ(service.terminate(), 0);
    const auto lines = linesOf(service.errors());
    expectEveryLine(lines, journalLine);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines.front().starts_with("<6>starting " + identity())) << lines.front();
    EXPECT_NE(service.errors().find("\n<3>storing a score: "), std::string::npos) << service.errors();
    EXPECT_NE(service.errors().find("\n<5>SIGTERM, answering the requests under way\n"), std::string::npos);
    EXPECT_EQ(lines.back(), "<6>stopped");
}

// A client can make libmicrohttpd say something at every request, and with a request reset
// before its answer the library quotes the request's target: neither a flood of them nor a
// target with a line end and a terminal escape gets past the limit or writes a line of its own.
TEST(ServiceLog, CannotBeFloodedOrForgedByClients) {
    TempDir dir;
    ServiceProcess service({"--db", "sqlite:" + dir.file("scores.sqlite"), "--trust-uids"});
    const std::string forged = "GET /x%0aquillaby-scores:%20FORGED%20LINE%1b[31m HTTP/1.1\r\nHost: x\r\n\r\n";
    for (int i = 0; i < 300; ++i) {
        sendRaw(service.port(), forged, true);
        if (i % 10 != 0) std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 10)));
    }
    for (int i = 0; i < 2000; ++i) sendRaw(service.port(), "GET / HTTP/9.9\r\nHost: x\r\n\r\n", false);
    EXPECT_EQ(service.terminate(), 0);
    const std::string said = service.errors();
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << "a raw escape reached the log";
    const auto lines = linesOf(said);
    expectEveryLine(lines, plainLine);
    // Ten lines a second of the flood, its counts, and the start's and the stop's.
    EXPECT_LT(lines.size(), 80u) << said.substr(0, 2000);
    EXPECT_NE(said.find("more problem lines left out"), std::string::npos);
}

} // namespace
