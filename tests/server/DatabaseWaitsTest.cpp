// The service's waits on PostgreSQL: the bounds an address gets, and the real service in front of
// a database that stops answering (a stopped server, a network that drops everything), through a
// TCP relay of the test's own between the two.
#include "server/store/PostgresSettings.h"
#include "server/store/ScoreStore.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using servertest::formType;
using servertest::getPath;
using servertest::queryBody;
using servertest::ServiceProcess;
using servertest::statusOf;
using servertest::subPath;
using Clock = std::chrono::steady_clock;

TEST(PostgresSettings, FillsInOnlyTheBoundsTheAddressDoesNotName) {
    struct Case {
        const char* address;
        std::vector<std::pair<const char*, const char*>> expected;
        std::chrono::milliseconds connectWait, answerWait;
    };
    const Case cases[] = {
        {"postgresql://u@h/db",
         {{"connect_timeout", "2"}, {"keepalives", "1"}, {"keepalives_idle", "10"}, {"keepalives_interval", "3"},
          {"keepalives_count", "3"}, {"tcp_user_timeout", "10000"}, {"options", "-c statement_timeout=3000"},
          {"host", "h"}, {"dbname", "db"}},
         2s, 4s},
        {"postgresql://u@h/db?connect_timeout=7&keepalives_idle=60&tcp_user_timeout=0",
         {{"connect_timeout", "7"}, {"keepalives_idle", "60"}, {"tcp_user_timeout", "0"}, {"keepalives_count", "3"}},
         7s, 4s},
        {"postgresql://u@h/db?options=-c%20search_path%3Dq",
         {{"options", "-c search_path=q -c statement_timeout=3000"}}, 2s, 4s},
        {"postgresql://u@h/db?options=-c%20statement_timeout%3D2s%20-c%20work_mem%3D8MB",
         {{"options", "-c statement_timeout=2s -c work_mem=8MB"}}, 2s, 3s},
        {"postgresql://u@h/db?options=--statement_timeout%3D1min&connect_timeout=1", {}, 2s, 61s},
        {"postgresql://u@h/db?options=-c%20statement_timeout%3D0&connect_timeout=0", {}, 0s, 0s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const auto settings = server::PostgresSettings::fromAddress(c.address);
        for (const auto& [keyword, value] : c.expected) EXPECT_EQ(settings.value(keyword), value) << keyword;
        EXPECT_EQ(settings.connectWait, c.connectWait);
        EXPECT_EQ(settings.answerWait, c.answerWait);
    }
    EXPECT_EQ(server::PostgresSettings::fromAddress("postgresql://h/db?connect_timeout=7").requestWait(), 11s);
    for (const char* bad : {"postgresql://h/db?nonsense=1", "postgresql://h/db?connect_timeout=soon",
                            "postgresql://h/db?options=-c%20statement_timeout%3D5parsecs"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(server::PostgresSettings::fromAddress(bad), server::StoreError);
    }
}

// A TCP relay on a loopback port of its own in front of the database. Passing, it relays both
// ways; holding, it relays nothing and reads nothing, as a stopped server keeps its connections
// open; dropping, it reads everything and relays nothing, as a network that loses every packet,
// and the connections that met that are cut when it passes again.
class Relay {
public:
    enum class Mode { pass, hold, drop };

    explicit Relay(int targetPort) : target(targetPort) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 64);
        socklen_t size = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        listenPort = ntohs(address.sin_port);
        pipe2(wake, O_CLOEXEC);
        worker = std::thread([this] { run(); });
    }
    ~Relay() {
        stopping = true;
        poke();
        worker.join();
        for (const Flow& flow : flows) closeFlow(flow);
        close(listener);
        close(wake[0]);
        close(wake[1]);
    }

    int port() const { return listenPort; }
    void set(Mode next) {
        mode = next;
        poke();
    }

private:
    struct Flow {
        int client = -1;
        int server = -1;
        bool dropped = false;   // met a drop: its bytes are lost, so it is cut once passing again
    };

    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        return address;
    }
    static void closeFlow(const Flow& flow) {
        close(flow.client);
        if (flow.server >= 0) close(flow.server);
    }
    void poke() { [[maybe_unused]] const auto written = write(wake[1], "x", 1); }

    // Relays what from has to to; false when either side is done.
    static bool relay(int from, int to, bool discard) {
        char buffer[16384];
        const ssize_t got = recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return false;
        if (got < 0 || discard) return true;
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t n = send(to, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += n;
        }
        return true;
    }

    void run() {
        while (!stopping) {
            const Mode now = mode;
            if (now == Mode::pass) {
                std::erase_if(flows, [](const Flow& flow) {
                    if (flow.dropped) closeFlow(flow);
                    return flow.dropped;
                });
            }
            std::vector<pollfd> watched = {{wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
            if (now != Mode::hold)
                for (const Flow& flow : flows) {
                    watched.push_back({flow.client, POLLIN, 0});
                    watched.push_back({flow.server, static_cast<short>(flow.server >= 0 ? POLLIN : 0), 0});
                }
            if (poll(watched.data(), watched.size(), 1000) <= 0) continue;
            if (watched[0].revents) {
                char drained[64];
                [[maybe_unused]] const auto got = read(wake[0], drained, sizeof drained);
                continue;   // the mode may have changed
            }
            if (watched[1].revents) {
                Flow flow{accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)};
                if (now == Mode::drop) {
                    flow.dropped = true;   // the server never hears of it
                } else {
                    flow.server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    const sockaddr_in address = loopback(target);
                    connect(flow.server, reinterpret_cast<const sockaddr*>(&address), sizeof address);
                }
                flows.push_back(flow);
            }
            std::vector<std::size_t> ended;
            for (std::size_t i = 0; i + 2 < watched.size(); i += 2) {
                Flow& flow = flows[i / 2];
                if (now == Mode::drop) flow.dropped = true;
                bool open = true;
                if (watched[i + 2].revents) open = relay(flow.client, flow.server, now == Mode::drop);
                if (open && watched[i + 3].revents) open = relay(flow.server, flow.client, now == Mode::drop);
                if (!open) ended.push_back(i / 2);
            }
            for (auto at = ended.rbegin(); at != ended.rend(); ++at) {
                closeFlow(flows[*at]);
                flows.erase(flows.begin() + static_cast<std::ptrdiff_t>(*at));
            }
        }
    }

    const int target;
    int listener = -1;
    int listenPort = 0;
    int wake[2] = {-1, -1};
    std::atomic<Mode> mode{Mode::pass};
    std::atomic<bool> stopping{false};
    std::vector<Flow> flows;   // the worker's own
    std::thread worker;
};

// The database stops answering for longer than the service's bound, held or dropped, under a
// steady load of submissions and queries: every request is answered within the bound (200 or
// 503, nothing else), /readyz within a second and /healthz 200 throughout, the service recovers by itself once the database
// answers again, and every score answered 200 is stored.
TEST(DatabaseWaits, StalledOrCutOffDatabaseIsAnsweredInTimeAndRecovers) {
    const std::string database = servertest::freshPostgresDatabase();
    ASSERT_FALSE(database.empty());
    const auto portAt = database.rfind(':') + 1;
    Relay relay(std::atoi(database.c_str() + portAt));
    const std::string name = database.substr(database.rfind('/') + 1);
    // 2 s to connect, 200 ms a statement (plus the service's second): a request waits at most 3.2 s.
    const std::string address = database.substr(0, portAt) + std::to_string(relay.port()) + "/" + name +
                                "?connect_timeout=2&options=-c%20statement_timeout%3D200";
    constexpr auto bound = 3200ms;
    ServiceProcess service({"--db", address, "--trust-uids", "--threads", "2", "--pg-readers", "2", "--pg-writers", "1"});

    std::mutex mutex;
    std::vector<std::string> acknowledged;
    std::set<int> statuses;
    auto longest = Clock::duration::zero();
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&, c] {
            auto http = service.client();
            http.set_keep_alive(true);
            for (int i = 0; !stop; ++i) {
                const std::string uid = std::to_string(c + 1) + "0000" + std::to_string(i);
                const auto asked = Clock::now();
                const int status = c == 3 ? statusOf(http.Post(getPath, queryBody(1, 1, {"10000", uid}), formType))
                                          : statusOf(http.Post(subPath, servertest::SubmissionForm{uid}.body(), formType));
                std::lock_guard lock(mutex);
                longest = std::max(longest, Clock::now() - asked);
                statuses.insert(status);
                if (status == 200 && c != 3) acknowledged.push_back(uid);
                if (status != 200) std::this_thread::sleep_for(20ms);   // as a client would back off
            }
        });

    const auto health = [&] {
        auto http = service.client();
        const auto asked = Clock::now();
        const int status = statusOf(http.Get("/readyz"));
        return std::pair{status, Clock::now() - asked};
    };
    for (const Relay::Mode fault : {Relay::Mode::hold, Relay::Mode::drop}) {
        SCOPED_TRACE(fault == Relay::Mode::hold ? "held" : "dropped");
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(health().first, 200);
        relay.set(fault);
        const auto faultAt = Clock::now();
        for (int probe = 0; probe < 2; ++probe) {
            std::this_thread::sleep_for(500ms);
            const auto [status, took] = health();
            EXPECT_EQ(status, 503);
            EXPECT_LT(took, 1s);
            EXPECT_EQ(statusOf(service.client().Get("/healthz")), 200);   // alive: answering queries from memory
        }
        std::this_thread::sleep_until(faultAt + bound + 500ms);   // past the bound of every request that met it
        relay.set(Relay::Mode::pass);
        const auto back = Clock::now();
        while (health().first != 200 && Clock::now() - back < 5s) std::this_thread::sleep_for(50ms);
        EXPECT_EQ(health().first, 200);
        const auto acknowledgedNow = [&] {
            std::lock_guard lock(mutex);
            return acknowledged.size();
        };
        const std::size_t before = acknowledgedNow();
        std::this_thread::sleep_for(300ms);
        EXPECT_GT(acknowledgedNow(), before);   // storing again
    }
    stop = true;
    for (auto& client : clients) client.join();
    EXPECT_LT(longest, bound + 1s);
    EXPECT_EQ(statuses, (std::set<int>{200, 503}));
    const auto stored = servertest::postgresUids(database);
    for (const auto& uid : acknowledged) EXPECT_TRUE(stored.contains(uid)) << uid;
}

} // namespace
