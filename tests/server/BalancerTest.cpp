// The nginx site of deploy/ in a real nginx on loopback in front of two instances on one
// PostgreSQL: restarting one and killing the other under load is hidden from every client.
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
        replace(site, "server 127.0.0.1:8081", "server 127.0.0.1:" + std::to_string(upstreams.first));
        replace(site, "server 127.0.0.1:8082", "server 127.0.0.1:" + std::to_string(upstreams.second));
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
                                            : http.Post(subPath, "uid=" + uid + "&nut=1&lvl=1&val=5", formType);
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

} // namespace
