// Instances on one PostgreSQL answer queries from memory: their own scores at once, another's
// once its notification arrives, and everything again after the listener's connection was lost.
#include "support/ServiceProcess.h"

#include "server/store/PostgresScoreStore.h"
#include "server/store/ScoreFeed.h"
#include "server/core/ServerLog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using servertest::within;

using namespace std::chrono_literals;
using servertest::formType;
using servertest::getPath;
using servertest::queryBody;
using servertest::ServiceProcess;
using servertest::subPath;

// What the tests allow for a notification to arrive (the documented bound is far lower; this
// leaves room for a loaded machine and the sanitizers), and for a reconnection and reload.
constexpr auto arrival = 2s;
constexpr auto reload = 10s;

using Admin = servertest::PostgresAdmin;

std::int64_t valueOf(server::ScoreStore& store, const std::string& uid, int nutType = 1, int level = 1) {
    const auto found = store.best(nutType, level, {uid});
    return found.empty() ? -1 : found.front().hundredths;
}

TEST(PostgresScoreFeed, FollowsAnotherInstanceAndReloadsAfterLosingItsListener) {
    const std::string address = servertest::freshPostgresDatabase();
    ASSERT_FALSE(address.empty());
    Admin admin(address);
    server::PostgresScoreStore first(address, 1);
    first.submit({"11", 1, 1, 900});
    server::PostgresScoreStore second(address, 1);
    EXPECT_EQ(valueOf(second, "11"), 900);   // the start's load

    // Read your own write: in the index when the submission is answered.
    first.submit({"12", 2, 3, 500});
    EXPECT_EQ(valueOf(first, "12", 2, 3), 500);
    EXPECT_TRUE(within(arrival, [&] { return valueOf(second, "12", 2, 3) == 500; }));
    // A worse score changes nothing anywhere; a better one arrives.
    second.submit({"12", 2, 3, 800});
    first.submit({"11", 1, 1, 300});
    EXPECT_TRUE(within(arrival, [&] { return valueOf(second, "11") == 300; }));
    EXPECT_EQ(valueOf(first, "12", 2, 3), 500);

    // Notifications on the channel that are not scores of ours are ignored.
    server::setProblemLogQuiet(true);
    for (const char* payload : {"", "nonsense", "1 1 12", "9 1 12 5", "1 1 x1 5", "1 1 12 -5", "1 1 12 5 6"})
        admin.run(std::string("SELECT pg_notify('") + server::ScoreFeed::channelName + "', '" + payload + "')");
    first.submit({"13", 1, 1, 700});
    EXPECT_TRUE(within(arrival, [&] { return valueOf(second, "13") == 700; }));
    EXPECT_EQ(valueOf(second, "12"), -1);
    EXPECT_EQ(valueOf(second, "12", 2, 3), 500);

    // The listener's connection killed, and rows written meanwhile that no notification tells
    // of (straight into the table): only the reload after the reconnection can bring them.
    ASSERT_EQ(second.scoreFeed().loads(), 1);
    const int listener = second.scoreFeed().listenerPid();
    admin.run("SELECT pg_terminate_backend(" + std::to_string(listener) + ")");
    admin.run("INSERT INTO scores (nut, lvl, uid, hundredths) VALUES (3, 3, '14', 42)");
    admin.run("UPDATE scores SET hundredths = 100 WHERE uid = '11'");
    first.submit({"15", 1, 1, 250});
    EXPECT_TRUE(within(reload, [&] { return second.scoreFeed().loads() == 2; }));
    EXPECT_TRUE(within(arrival, [&] { return valueOf(second, "15") == 250; }));
    EXPECT_EQ(valueOf(second, "14", 3, 3), 42);
    EXPECT_EQ(valueOf(second, "11"), 100);
    EXPECT_NE(second.scoreFeed().listenerPid(), listener);
    // And it follows the others again.
    first.submit({"16", 1, 1, 60});
    EXPECT_TRUE(within(arrival, [&] { return valueOf(second, "16") == 60; }));
    server::setProblemLogQuiet(false);
}

// A loopback TCP relay to the database that can stop passing bytes, as a network that drops
// them would: nothing is closed, nothing arrives.
class Relay {
public:
    explicit Relay(int targetPort) : target(targetPort) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(listen(listener, 16), 0);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        listenPort = ntohs(address.sin_port);
        acceptor = std::thread([this] { accepting(); });
    }
    ~Relay() {
        stopping = true;
        acceptor.join();
        for (auto& thread : threads) thread.join();
        for (const int fd : sockets) close(fd);
        close(listener);
    }
    int port() const { return listenPort; }
    void freeze(bool frozen) { passing = !frozen; }

private:
    static bool readable(int fd) {
        pollfd wait{fd, POLLIN, 0};
        return poll(&wait, 1, 20) > 0;
    }
    void accepting() {
        while (!stopping) {
            if (!readable(listener)) continue;
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(target));
            if (client < 0 || connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) continue;
            std::lock_guard lock(mutex);
            sockets.insert(sockets.end(), {client, server});
            threads.emplace_back([this, client, server] { pass(client, server); });
            threads.emplace_back([this, client, server] { pass(server, client); });
        }
    }
    void pass(int from, int to) {
        char buffer[16384];
        while (!stopping) {
            if (!passing || !readable(from)) continue;
            const auto got = read(from, buffer, sizeof buffer);
            if (got <= 0) break;
            while (!passing && !stopping) std::this_thread::sleep_for(5ms);   // held back, as in a dead link
            if (write(to, buffer, static_cast<std::size_t>(got)) != got) break;
        }
        shutdown(to, SHUT_WR);
    }

    int target;
    int listener = -1;
    int listenPort = 0;
    std::atomic<bool> passing = true;
    std::atomic<bool> stopping = false;
    std::mutex mutex;
    std::vector<int> sockets;           // guarded by mutex
    std::thread acceptor;
    std::vector<std::thread> threads;   // one each way per connection; guarded by mutex
};

// A listener whose database stops answering without closing the connection counts it as lost
// once its heartbeat goes unanswered, and reloads what was stored meanwhile once it is back.
TEST(PostgresScoreFeed, ReloadsAfterItsConnectionWentSilent) {
    const std::string address = servertest::freshPostgresDatabase();
    ASSERT_FALSE(address.empty());
    const auto colon = address.rfind(':');
    const auto slash = address.find('/', colon);
    Relay relay(std::stoi(address.substr(colon + 1, slash - colon - 1)));
    const std::string relayed = address.substr(0, colon + 1) + std::to_string(relay.port()) + address.substr(slash);
    server::setProblemLogQuiet(true);
    {
        server::PostgresScoreStore store(relayed, 1);
        Admin admin(address);
        relay.freeze(true);
        admin.run("INSERT INTO scores (nut, lvl, uid, hundredths) VALUES (1, 1, '31', 310)");
        // Past the heartbeat's bound, then the link comes back.
        std::this_thread::sleep_for(server::ScoreFeed::heartbeatEvery + server::ScoreFeed::heartbeatWait + 750ms);
        relay.freeze(false);
        EXPECT_TRUE(within(reload, [&] { return store.scoreFeed().loads() == 2; }));
        EXPECT_EQ(valueOf(store, "31"), 310);
    }
    {
        // Gone silent again, the listener's reconnection waits on a link that passes nothing:
        // closing the store does not wait for it.
        auto store = std::make_unique<server::PostgresScoreStore>(relayed, 1);
        relay.freeze(true);
        std::this_thread::sleep_for(server::ScoreFeed::heartbeatEvery + server::ScoreFeed::heartbeatWait + 500ms);
        const auto closing = std::chrono::steady_clock::now();
        store.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - closing, 1s);
        relay.freeze(false);
    }
    server::setProblemLogQuiet(false);
}

std::string submission(const std::string& uid, const std::string& val) {
    return servertest::SubmissionForm{uid, val}.body();
}

bool shows(const ServiceProcess& service, const std::string& uid, const std::string& value) {
    const auto answer = service.client().Post(getPath, queryBody(1, 1, {uid}), formType);
    return answer && answer->status == 200 && answer->body.find("<value>" + value + "</value>") != std::string::npos;
}

// Two services on one database, as behind a balancer: a score stored through either is shown by
// both, also after their listeners' connections were killed; and neither logs PostgreSQL's notices.
TEST(PostgresScoreFeed, TwoServicesShowEachOthersScores) {
    const std::string address = servertest::freshPostgresDatabase();
    ASSERT_FALSE(address.empty());
    ServiceProcess first({"--db", address, "--trust-uids"});
    ServiceProcess second({"--db", address, "--trust-uids"});
    auto client = first.client();
    ASSERT_EQ(servertest::statusOf(client.Post(subPath, submission("21", "12.5"), formType)), 200);
    EXPECT_TRUE(shows(first, "21", "12.5"));
    EXPECT_TRUE(within(arrival, [&] { return shows(second, "21", "12.5"); }));

    Admin admin(address);
    admin.run(std::string("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '") +
              server::ScoreFeed::applicationName + "'");
    admin.run("INSERT INTO scores (nut, lvl, uid, hundredths) VALUES (1, 1, '22', 725)");
    EXPECT_TRUE(within(reload, [&] { return shows(first, "22", "7.25") && shows(second, "22", "7.25"); }));
    ASSERT_EQ(servertest::statusOf(second.client().Post(subPath, submission("21", "3"), formType)), 200);
    EXPECT_TRUE(within(arrival, [&] { return shows(first, "21", "3"); }));

    for (const auto* service : {&first, &second})
        EXPECT_EQ(service->errors().find("NOTICE"), std::string::npos) << service->errors();
}

} // namespace
