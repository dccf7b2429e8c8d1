// The nginx site of deploy/ in a real nginx on loopback in front of two instances on one
// PostgreSQL: restarting one and killing the other under load is hidden from every client, and
// while the database is down every query is still answered.
#include "support/ChildProcess.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using servertest::formType;
using servertest::getPath;
using servertest::queryBody;
using servertest::ServiceProcess;
using servertest::statusOf;
using servertest::subPath;
using servertest::TempDir;

constexpr const char* nginxBinary = "/usr/sbin/nginx";
constexpr const char* brotliModule = "/usr/lib/nginx/modules/ngx_http_brotli_static_module.so";

int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

void replace(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    ASSERT_NE(text.find(from), std::string::npos) << from;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// nginx with the site, listening on port and proxying to the instances at upstreams, in a folder
// of its own; stopped by its pid.
class Nginx {
public:
    Nginx(int port, std::pair<int, int> upstreams) : listenPort(port) {
        std::ifstream in(std::string(QUILLABY_SOURCE_DIR) + "/deploy/nginx/quillaby.conf");
        std::stringstream text;
        text << in.rdbuf();
        std::string site = text.str();
        replace(site, "listen 80;", "listen 127.0.0.1:" + std::to_string(port) + ";");
        replaceAll(site, "server 127.0.0.1:8081", "server 127.0.0.1:" + std::to_string(upstreams.first));
        replaceAll(site, "server 127.0.0.1:8082", "server 127.0.0.1:" + std::to_string(upstreams.second));
        const bool brotli = std::filesystem::exists(brotliModule);
        if (!brotli) replace(site, "brotli_static on;", "");
        // As root nginx's workers run as another user: they may need its temporary folders.
        const std::string temp = dir.file("temp");
        std::filesystem::create_directory(temp);
        chmod(dir.path().c_str(), 0755);
        chmod(temp.c_str(), 0777);
        replace(site, "/var/lib/nginx/quillaby-replays", temp + "/replays");
        std::ofstream conf(dir.file("nginx.conf"));
        if (brotli) conf << "load_module " << brotliModule << ";\n";
        conf << "pid " << dir.file("nginx.pid") << ";\nerror_log " << dir.file("error.log")
             << " warn;\ndaemon off;\nworker_processes 1;\nevents { worker_connections 512; }\nhttp {\n    access_log "
             << dir.file("access.log") << ";\n";
        for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "    " << kind << "_temp_path " << temp << "/" << kind << ";\n";
        conf << site << "\n}\n";
        conf.close();
        // What nginx -t says of the configuration: nothing but its two lines of success.
        const std::string command = std::string(nginxBinary) + " -t -p " + dir.path() + " -e " + dir.file("check.log") +
                                    " -c " + dir.file("nginx.conf") + " >" + dir.file("check.out") + " 2>&1";
        checkStatus = std::system(command.c_str());
        std::ifstream said(dir.file("check.out"));
        std::stringstream checked;
        checked << said.rdbuf();
        checkOutput = checked.str();
        process.emplace(std::vector<std::string>{nginxBinary, "-p", dir.path(), "-e", dir.file("error.log"), "-c",
                                                 dir.file("nginx.conf")},
                        dir.file("output.log"));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline && !client().Get("/healthz"))
            std::this_thread::sleep_for(20ms);
    }

    httplib::Client client() const {
        httplib::Client client("127.0.0.1", listenPort);
        client.set_connection_timeout(5);
        client.set_read_timeout(30);
        return client;
    }
    std::string errors() const {
        std::ifstream in(dir.file("error.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    int checkStatus = -1;       // of nginx -t
    std::string checkOutput;    // what nginx -t said

private:
    TempDir dir;
    int listenPort;
    std::optional<testsupport::ChildProcess> process;
};

// Under a steady load of submissions and queries through nginx, one instance is restarted
// (SIGTERM, then started again) and later the other is killed (kill -9, then started again): no
// client sees anything but 200, and every score answered 200 is stored.
TEST(Balancer, RestartsAndCrashesOfInstancesAreHiddenFromClients) {
    ASSERT_TRUE(std::filesystem::exists(nginxBinary)) << "nginx is not installed (scripts/setup installs it)";
    const std::string database = servertest::freshPostgresDatabase();
    ASSERT_FALSE(database.empty());
    const int ports[2] = {freePort(), freePort()};
    const auto start = [&](int port) {
        return std::make_unique<ServiceProcess>(std::vector<std::string>{
            "--listen", "127.0.0.1:" + std::to_string(port), "--db", database, "--trust-uids", "--threads", "2",
            "--pg-readers", "2", "--pg-writers", "1", "--drain-seconds", "2"});
    };
    std::unique_ptr<ServiceProcess> instances[2] = {start(ports[0]), start(ports[1])};
    Nginx nginx(freePort(), {ports[0], ports[1]});

    std::mutex mutex;
    std::vector<std::string> acknowledged;
    std::vector<std::string> failures;
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < 6; ++c)
        clients.emplace_back([&, c] {
            auto http = nginx.client();
            http.set_keep_alive(true);
            http.set_tcp_nodelay(true);
            const bool queries = c % 3 == 2;
            for (int i = 0; !stop; ++i) {
                const std::string uid = std::to_string(c + 1) + "0000" + std::to_string(i);
                const auto answer = queries ? http.Post(getPath, queryBody(1, 1, {"10000", "20000", uid}), formType)
                                            : http.Post(subPath, servertest::SubmissionForm{uid}.body(), formType);
                std::lock_guard lock(mutex);
                if (statusOf(answer) != 200)
                    failures.push_back((queries ? "query " : "submission ") + uid + ": " + std::to_string(statusOf(answer)));
                else if (!queries)
                    acknowledged.push_back(uid);
            }
        });

    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(instances[0]->terminate(), 0) << instances[0]->errors();
    instances[0] = start(ports[0]);
    // As in a rolling restart, the next instance goes only once nginx sends the first one
    // requests again (it leaves a failed instance alone for 2 to 3 s).
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline && countOf(instances[0]->accessLog(), "POST ") < 50)
        std::this_thread::sleep_for(100ms);
    instances[1]->kill9();
    instances[1] = start(ports[1]);
    std::this_thread::sleep_for(500ms);
    stop = true;
    for (auto& client : clients) client.join();

    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, the first: " << failures.front() << "\n" << nginx.errors();
    EXPECT_GT(acknowledged.size(), 100u);
    const auto stored = servertest::postgresUids(database);
    std::size_t lost = 0;
    for (const auto& uid : acknowledged) lost += !stored.contains(uid);
    EXPECT_EQ(lost, 0u);
}

// A PostgreSQL cluster of the test's own, which it may stop and start again.
class OwnCluster {
public:
    OwnCluster() : state(dir.file("cluster.state")) {
        started = script("start") == 0;
        std::ifstream in(state);
        std::string folder;
        std::getline(in, folder);
        std::getline(in, uri);
    }
    ~OwnCluster() { script("stop"); }
    int script(const char* action) const {
        return std::system((std::string(QUILLABY_SOURCE_DIR) + "/scripts/pg-test-cluster " + action + " " + state).c_str());
    }
    // A new database on it.
    std::string database(const std::string& name) const {
        const std::string create = "psql -q -d '" + uri + "' -c 'CREATE DATABASE " + name + "'";
        EXPECT_EQ(std::system(create.c_str()), 0);
        return uri.substr(0, uri.rfind('/') + 1) + name;
    }
    bool started = false;

private:
    TempDir dir;
    std::string state;
    std::string uri;
};

// The database stops for 8 s under a steady load through nginx: every query is answered 200 (the
// instances answer them from memory, and nginx keeps the reads' upstream apart from the
// submissions'), each instance stays alive (/healthz) and says it cannot store (/readyz), every
// submission answered 200 is stored, and the submissions are answered again once the database is
// back. nginx -t has nothing to warn of, and a replay-sized body stays in memory.
TEST(Balancer, ReadsLiveThroughADatabaseOutage) {
    ASSERT_TRUE(std::filesystem::exists(nginxBinary)) << "nginx is not installed (scripts/setup installs it)";
    OwnCluster cluster;
    ASSERT_TRUE(cluster.started);
    const std::string database = cluster.database("outage");
    const int ports[2] = {freePort(), freePort()};
    std::unique_ptr<ServiceProcess> instances[2];
    for (int i = 0; i < 2; ++i)
        instances[i] = std::make_unique<ServiceProcess>(std::vector<std::string>{
            "--listen", "127.0.0.1:" + std::to_string(ports[i]), "--db", database, "--trust-uids", "--threads", "2",
            "--pg-writers", "1", "--trusted-proxy", "127.0.0.1", "--connections-per-address", "1024"});
    Nginx nginx(freePort(), {ports[0], ports[1]});
    EXPECT_EQ(nginx.checkStatus, 0) << nginx.checkOutput;
    EXPECT_EQ(nginx.checkOutput.find("[warn]"), std::string::npos) << nginx.checkOutput;
    // A 40 KiB field, as a replay is at most, form-encoded beyond it.
    auto http = nginx.client();
    EXPECT_EQ(statusOf(http.Post(subPath, "uid=1&nut=1&lvl=1&val=5&replay=" + std::string(50 * 1024, 'x'), formType)), 200);

    std::mutex mutex;
    std::vector<std::string> acknowledged;
    int queries = 0, submissions = 0;
    std::vector<std::string> failedQueries;
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < 6; ++c)
        clients.emplace_back([&, c] {
            auto client = nginx.client();
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            const bool asking = c % 2 == 0;
            for (int i = 0; !stop; ++i) {
                const std::string uid = std::to_string(c + 1) + "0000" + std::to_string(i);
                const int status = asking ? statusOf(client.Post(getPath, queryBody(1, 1, {"1", uid}), formType))
                                          : statusOf(client.Post(subPath, servertest::SubmissionForm{uid}.body(), formType));
                std::lock_guard lock(mutex);
                if (asking) {
                    ++queries;
                    if (status != 200) failedQueries.push_back(uid + ": " + std::to_string(status));
                } else {
                    ++submissions;
                    if (status == 200) acknowledged.push_back(uid);
                }
                if (!asking && status != 200) std::this_thread::sleep_for(50ms);   // as a client backs off
            }
        });

    std::this_thread::sleep_for(1s);
    ASSERT_EQ(cluster.script("halt"), 0);
    const auto down = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    for (const auto& instance : instances) {
        EXPECT_EQ(statusOf(instance->client().Get("/healthz")), 200);
        EXPECT_EQ(statusOf(instance->client().Get("/readyz")), 503);
    }
    EXPECT_EQ(statusOf(nginx.client().Get("/healthz")), 200);
    const std::size_t storedBefore = [&] {
        std::lock_guard lock(mutex);
        return acknowledged.size();
    }();
    std::this_thread::sleep_until(down + 8s);
    ASSERT_EQ(cluster.script("resume"), 0);
    // Writes work again within a few seconds: the instances reconnect by themselves.
    const auto back = std::chrono::steady_clock::now();
    std::size_t storedAfter = storedBefore;
    while (std::chrono::steady_clock::now() - back < 15s && storedAfter < storedBefore + 50) {
        std::this_thread::sleep_for(100ms);
        std::lock_guard lock(mutex);
        storedAfter = acknowledged.size();
    }
    stop = true;
    for (auto& client : clients) client.join();

    EXPECT_TRUE(failedQueries.empty()) << failedQueries.size() << " of " << queries << " queries failed, the first "
                                       << failedQueries.front() << "\n" << nginx.errors();
    EXPECT_GE(storedAfter, storedBefore + 50) << "submissions were not stored again after the outage";
    const auto stored = servertest::postgresUids(database);
    std::size_t lost = 0;
    for (const auto& uid : acknowledged) lost += !stored.contains(uid);
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(nginx.errors().find("buffered to a temporary file"), std::string::npos) << nginx.errors();
    std::cout << "outage: " << queries << " queries, all 200; " << acknowledged.size() << " of " << submissions
              << " submissions acknowledged, all stored\n";
    for (const auto& instance : instances)
        EXPECT_NE(instance->errors().find("notice quillaby-scores: postgresql: score feed: reconnected"), std::string::npos)
            << instance->errors();
}

} // namespace
