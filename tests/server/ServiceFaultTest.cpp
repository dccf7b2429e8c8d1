// quillaby-scores as a real process under what attackers and operators do to it: restarts under
// load, clients that hang up or send slowly, a slow Graph, a database file that goes away, and
// protocol edges that proxies read differently.
#include "support/FacebookServer.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::FacebookServer;
using servertest::ServiceProcess;
using servertest::TempDir;
using servertest::formType;
using servertest::getPath;
using servertest::queryBody;
using servertest::statusOf;
using servertest::subPath;

// A plain TCP connection to the service from a loopback source address of its own.
class RawClient {
public:
    RawClient(int port, const char* source = "127.0.0.1") {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        connected = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawClient() {
        if (fd >= 0) close(fd);
    }
    RawClient(RawClient&& other) noexcept : fd(std::exchange(other.fd, -1)), connected(other.connected) {}

    bool send(std::string_view text) const {
        return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // The status of the answer that arrives within wait, -1 when none does, 0 when the server closed.
    int status(std::chrono::milliseconds wait) const {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (text.find("\r\n") == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) return -1;
            char buffer[512];
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) return 0;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text.starts_with("HTTP/1.1 ") ? std::atoi(text.c_str() + 9) : -1;
    }
    // Everything the server sends until it closes the connection or wait passes.
    std::string readAll(std::chrono::milliseconds wait) const {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) return text;
            char buffer[512];
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) return text + "<closed>";
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    // Whether an answer (or the end of the stream) is there to read, without reading it.
    bool answered() const {
        pollfd ready{fd, POLLIN, 0};
        return poll(&ready, 1, 0) == 1;
    }
    // Whether the server has closed the connection (reads the end of the stream or a reset).
    bool closedByServer() const {
        if (!answered()) return false;
        char buffer[512];
        return recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0;
    }
    // Hangs up with a reset instead of an orderly close.
    void reset() {
        linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close(fd);
        fd = -1;
    }

    int fd = -1;
    bool connected = false;
};

std::string post(const char* path, const std::string& body, const std::string& extraHeaders = "") {
    return std::string("POST ") + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + formType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

std::string submission(const std::string& uid, const std::string& token = "") {
    return servertest::SubmissionForm{uid, "5", 1, 1, token}.body();
}

std::set<std::string> storedUids(const std::string& db, const std::vector<std::string>& uids) {
    ServiceProcess reader({"--db", db, "--trust-uids"});
    std::set<std::string> found;
    for (std::size_t start = 0; start < uids.size(); start += 900) {
        const std::vector<std::string> part(uids.begin() + static_cast<std::ptrdiff_t>(start),
                                            uids.begin() + static_cast<std::ptrdiff_t>(std::min(uids.size(), start + 900)));
        const auto scores = reader.client().Post(getPath, queryBody(1, 1, part), formType);
        if (!scores) continue;
        for (const auto& uid : part)
            if (scores->body.find("<uid>" + uid + "</uid>") != std::string::npos) found.insert(uid);
    }
    return found;
}

void allowManyFiles() {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
}

// SIGTERM while keep-alive clients go on submitting: the process drains and exits 0, and every
// score it answered 200 is stored.
TEST(ServiceFaults, DrainsWhileClientsKeepSubmitting) {
    for (const char* drainSeconds : {"0", "1", "0"}) {
        SCOPED_TRACE(std::string("--drain-seconds ") + drainSeconds);
        TempDir dir;
        const std::string db = "sqlite:" + dir.file("scores.sqlite");
        auto service = std::make_unique<ServiceProcess>(
            std::vector<std::string>{"--db", db, "--trust-uids", "--drain-seconds", drainSeconds});
        std::mutex mutex;
        std::vector<std::string> answered;
        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        for (int c = 0; c < 48; ++c)
            clients.emplace_back([&, c] {
                auto http = service->client();
                http.set_keep_alive(true);
                for (int i = 0; !stop; ++i) {
                    const std::string uid = std::to_string(c + 1) + "00000" + std::to_string(i);
                    const int status = statusOf(http.Post(subPath, submission(uid), formType));
                    if (status == 200) {
                        std::lock_guard lock(mutex);
                        answered.push_back(uid);
                    } else if (status == -1) {
                        return;   // the service is gone
                    }
                }
            });
        std::this_thread::sleep_for(400ms);
        EXPECT_EQ(service->terminate(), 0) << service->errors();
        stop = true;
        for (auto& client : clients) client.join();
        service.reset();
        ASSERT_FALSE(answered.empty());
        EXPECT_EQ(storedUids(db, answered).size(), answered.size());
    }
}

// Clients that send a submission and reset the connection at once, many together: the answer
// arrives for a connection that is gone. The service stays sound (the sanitizer builds check
// that nothing freed is touched) and stops cleanly.
TEST(ServiceFaults, SurvivesClientsHangingUpMidRequest) {
    TempDir dir;
    ServiceProcess service({"--db", "sqlite:" + dir.file("scores.sqlite"), "--trust-uids"});
    for (int round = 0; round < 40; ++round) {
        std::vector<RawClient> clients;
        // From addresses of their own: the service may not have seen every reset yet, and the
        // check below must not find 127.0.0.1 at its connection limit.
        const std::string source = "127.0.4." + std::to_string(1 + round);
        for (int c = 0; c < 16; ++c) {
            clients.emplace_back(service.port(), source.c_str());
            clients.back().send(post(subPath, submission(std::to_string(round * 100 + c))));
        }
        for (auto& client : clients) client.reset();
    }
    EXPECT_EQ(statusOf(service.client().Get("/healthz")), 200);
    EXPECT_EQ(service.terminate(), 0);
    EXPECT_EQ(service.errors().find("Sanitizer"), std::string::npos) << service.errors();
}

// Clients that send their headers a byte at a time, from many addresses: a new client is still
// answered, a connection may not take longer than --request-seconds to send its request however
// often it sends a byte, and one address holds a bounded number of connections.
TEST(ServiceFaults, SlowClientsNeitherFillTheServiceNorStayForever) {
    allowManyFiles();
    TempDir dir;
    ServiceProcess service({"--db", "sqlite:" + dir.file("scores.sqlite"), "--trust-uids", "--request-seconds", "2",
                            "--connections-per-address", "64"});
    std::vector<RawClient> slow;
    for (int c = 0; c < 1100; ++c) {
        const std::string source = "127.0.1." + std::to_string(1 + c / 55);   // 55 from each of 20 addresses
        slow.emplace_back(service.port(), source.c_str());
        ASSERT_TRUE(slow.back().connected);
        slow.back().send("P");
    }
    std::vector<RawClient> crowd;   // 70 from one address: those past the limit are turned away
    for (int c = 0; c < 70; ++c) crowd.emplace_back(service.port(), "127.0.2.1");
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(300ms);
    for (auto& client : slow) client.send("O");

    const auto asked = std::chrono::steady_clock::now();
    auto http = service.client();
    http.set_read_timeout(5);
    EXPECT_EQ(statusOf(http.Get("/healthz")), 200);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    int turnedAway = 0;
    for (auto& client : crowd) turnedAway += client.closedByServer();
    EXPECT_GE(turnedAway, 6);

    // A byte every 400 ms keeps no connection open past the limit.
    const std::string rest = "ST /healthz HTTP/1.1\r\nHost: x\r\n";
    for (std::size_t i = 0; std::chrono::steady_clock::now() - started < 3500ms; ++i) {
        for (auto& client : slow) client.send(rest.substr(i % rest.size(), 1));
        std::this_thread::sleep_for(400ms);
    }
    int closed = 0;
    for (auto& client : slow) closed += client.closedByServer();
    EXPECT_EQ(closed, 1100);
}

// A Graph that takes seconds to answer holds no HTTP thread, and the checks waiting for it are
// bounded: past that a submission is answered 503, a second later so that a flood of fresh tokens
// cannot come straight back and keep the HTTP threads busy refusing it.
TEST(ServiceFaults, SlowGraphHoldsNoHttpThread) {
    TempDir dir;
    FacebookServer graph;
    graph.setDelay(2000ms);
    ServiceProcess service({"--db", "sqlite:" + dir.file("scores.sqlite"), "--graph-address", graph.graphAddress(),
                            "--threads", "2"});
    std::vector<RawClient> waiting;
    for (int c = 0; c < 300; ++c) {
        const std::string source = "127.0.3." + std::to_string(1 + c / 50);
        waiting.emplace_back(service.port(), source.c_str());
        waiting.back().send(post(subPath, submission("7", "fresh" + std::to_string(c))));
    }
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(statusOf(service.client().Get("/healthz")), 200);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    if (std::chrono::steady_clock::now() - asked < 800ms) {
        int early = 0;
        for (auto& client : waiting) early += client.answered();
        EXPECT_EQ(early, 0);
    }
    std::this_thread::sleep_until(asked + 1500ms);
    int refused = 0;
    for (auto& client : waiting) refused += client.status(10ms) == 503;
    EXPECT_GE(refused, 300 - 8 - 256);   // the askers and the checks that may wait
}

// The SQLite file deleted or moved under the running service: later submissions are answered
// 503, not 200 into a file that the next start will not open, and the readiness check says so.
TEST(ServiceFaults, RefusesSubmissionsOnceTheFileIsGone) {
    struct Case {
        const char* name;
        const char* suffix;   // of the file taken away
        bool moved;
    };
    const Case cases[] = {{"deleted", "", false},      {"moved", "", true},
                          {"WAL deleted", "-wal", false}, {"WAL moved", "-wal", true},
                          {"WAL index deleted", "-shm", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.file("scores.sqlite");
        ServiceProcess service({"--db", "sqlite:" + file, "--trust-uids"});
        auto http = service.client();
        ASSERT_EQ(statusOf(http.Post(subPath, submission("1"), formType)), 200);
        EXPECT_EQ(statusOf(http.Get("/healthz")), 200);
        const std::string gone = file + c.suffix;
        ASSERT_TRUE(std::filesystem::exists(gone));
        if (c.moved) std::filesystem::rename(gone, dir.file("elsewhere.sqlite"));
        else std::filesystem::remove(gone);
        EXPECT_EQ(statusOf(http.Post(subPath, submission("2"), formType)), 503);
        std::this_thread::sleep_for(1100ms);   // past what the readiness check remembers
        EXPECT_EQ(statusOf(http.Get("/readyz")), 503);
        EXPECT_EQ(statusOf(http.Get("/healthz")), 200);   // alive all the same: restarting would not help
        EXPECT_EQ(service.terminate(), 0);
    }
}

// A small disk of its own (a tmpfs, so only where the tests may mount one) that fills up under the
// running service: once a submission can no longer be written it is answered 503 and so is the
// readiness check; with room again both recover, and every submission answered 200 is kept.
TEST(ServiceFaults, FullDiskFailsSubmissionsAndHealthUntilThereIsRoom) {
    TempDir dir;
    const auto disk = std::filesystem::path(dir.path()) / "disk";
    std::filesystem::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m") != 0)
        GTEST_SKIP() << "cannot mount a small disk here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk.string()};
    const std::string db = "sqlite:" + (disk / "scores.sqlite").string();
    std::vector<std::string> kept;
    {
        ServiceProcess service({"--db", db, "--trust-uids"});
        auto http = service.client();
        ASSERT_EQ(statusOf(http.Post(subPath, submission("1"), formType)), 200);
        kept.push_back("1");
        const auto filler = disk / "filler";
        {
            std::ofstream fill(filler, std::ios::binary);
            const std::string block(4096, 'x');
            while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {}
        }
        // A commit may still fit into room the log file already has; the disk runs out soon after.
        int status = 200;
        for (int uid = 2; uid < 400 && status == 200; ++uid) {
            status = statusOf(http.Post(subPath, submission(std::to_string(uid)), formType));
            if (status == 200) kept.push_back(std::to_string(uid));
        }
        EXPECT_EQ(status, 503) << service.errors();
        std::this_thread::sleep_for(1100ms);   // past what the readiness check remembers
        EXPECT_EQ(statusOf(http.Get("/readyz")), 503);
        std::filesystem::remove(filler);
        std::this_thread::sleep_for(1100ms);
        EXPECT_EQ(statusOf(http.Get("/readyz")), 200);
        ASSERT_EQ(statusOf(http.Post(subPath, submission("500"), formType)), 200);
        kept.push_back("500");
        EXPECT_EQ(service.terminate(), 0);
    }
    const auto found = storedUids(db, kept);
    EXPECT_EQ(found, std::set<std::string>(kept.begin(), kept.end()));
}

// Requests that a proxy in front may read differently: refused at once, and the connection closed.
TEST(ServiceFaults, RefusesAmbiguousFraming) {
    TempDir dir;
    ServiceProcess service({"--db", "sqlite:" + dir.file("scores.sqlite"), "--trust-uids"});
    const std::string body = submission("7");
    const std::string length = std::to_string(body.size());
    const std::string head = std::string("POST ") + subPath + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + formType + "\r\n";
    // What a proxy that goes by Content-Length takes for the body, and this server might take for
    // a second request.
    const std::string smuggled = "0\r\n\r\nGET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
    char chunkSize[16];
    std::snprintf(chunkSize, sizeof chunkSize, "%zx", body.size());
    const std::string chunked = chunkSize + ("\r\n" + body + "\r\n0\r\n\r\n");
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"two different lengths", post(subPath, body, "Content-Length: 3\r\n"), 400},
        {"the same length twice", post(subPath, body, "Content-Length: " + length + "\r\n"), 200},
        {"an unknown transfer coding", head + "Transfer-Encoding: gzip\r\n\r\n" + body, 501},
        {"a chunked body", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked, 200},
        {"a length besides the chunked coding",
         head + "Content-Length: " + std::to_string(smuggled.size()) + "\r\nTransfer-Encoding: chunked\r\n\r\n" + smuggled,
         400},
        {"two chunked codings", head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked, 400},
        {"a space before the colon",
         head + "Content-Length : " + std::to_string(smuggled.size() - 5) + "\r\n\r\n" + smuggled.substr(5), 400},
        {"HTTP/1.1 without Host", "GET /healthz HTTP/1.1\r\n\r\n", 400},
        {"two Host headers", "GET /healthz HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"a header name that is no token", "GET /healthz HTTP/1.1\r\nHost: a\r\nX(a): 1\r\n\r\n", 400},
        {"a header name with a slash", "GET /healthz HTTP/1.1\r\nHost: a\r\nX/Forwarded: 1\r\n\r\n", 400},
        {"HTTP/1.0 without Host", "GET /healthz HTTP/1.0\r\n\r\n", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(service.port());
        client.send(c.request);
        if (c.status != 400) {
            EXPECT_EQ(client.status(2000ms), c.status);
            continue;
        }
        // Refused and closed: whatever followed is never answered as a request of its own.
        const std::string all = client.readAll(2000ms);
        EXPECT_TRUE(all.starts_with("HTTP/1.1 400 ")) << all;
        EXPECT_EQ(all.find("\nHTTP/"), std::string::npos) << all;
        EXPECT_TRUE(all.ends_with("<closed>")) << all;
    }
}

// Started on a file it may not write, the service says so plainly and exits 1. As root a missing
// write bit refuses nothing, so there the service runs without the rights that override file
// permissions (dropped from the bounding set before exec), and meets the file as any user would.
TEST(ServiceFaults, SaysPlainlyWhenTheFileIsReadOnly) {
    TempDir dir;
    const std::string file = dir.file("scores.sqlite");
    { ServiceProcess once({"--db", "sqlite:" + file, "--trust-uids"}); }
    std::filesystem::remove(file + ".lock");
    chmod(file.c_str(), 0444);
    const std::string binary = std::string(QUILLABY_BINARY_DIR) + "/quillaby-scores";
    const std::string errors = dir.file("errors.log");
    constexpr int cannotDrop = 97;
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(out, STDERR_FILENO);
        if (geteuid() == 0) {
            for (const int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
                if (prctl(PR_CAPBSET_DROP, right, 0, 0, 0) != 0) {
                    std::fprintf(stderr, "%s\n", std::strerror(errno));
                    _exit(cannotDrop);
                }
            }
        }
        execl(binary.c_str(), binary.c_str(), "--db", ("sqlite:" + file).c_str(), "--trust-uids", "--listen",
              "127.0.0.1:0", "--site-dir", QUILLABY_SERVER_SITE_DIR, static_cast<char*>(nullptr));
        _exit(98);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream in(errors);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == cannotDrop) GTEST_SKIP() << "as root, the rights over file permissions cannot be dropped here: " << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_NE(text.find("is read-only"), std::string::npos) << text;
}

} // namespace
