/*
 * Gives the score service's tests a real server process and a real database. A cluster is taken
 * from the fixture or started once for this process, and each fresh database gets its own name on
 * it. ServiceProcess builds a command line, forks, and learns the port by polling the child's log;
 * its destructor stops a child that is still running. Failures are reported through GoogleTest
 * expectations that do not throw, so callers get an empty or negative result and carry on.
 */
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace servertest {
namespace {

// A file that cannot be opened reads as an empty string, so callers may poll before it exists.
std::string readWhole(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The cluster this process started itself, when no CTest fixture gave one; stopped at exit.
std::string ownClusterState;

void stopOwnCluster() {
    if (ownClusterState.empty()) return;
    const std::string command = std::string(QUILLABY_SOURCE_DIR) + "/scripts/pg-test-cluster stop " + ownClusterState;
    [[maybe_unused]] const int status = std::system(command.c_str());
}

// The fixture's state file wins if it exists; otherwise this process uses its own cluster. The
// lock keeps two threads from both starting one. The state file holds a directory on its first
// line and the URI on its second, and an empty result means there is no cluster.
std::string clusterUri() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::string state;
    if (const char* fixture = std::getenv("QUILLABY_TEST_PG_STATE"); fixture && std::filesystem::exists(fixture)) {
        state = fixture;
    } else {
        if (ownClusterState.empty()) {
            // The name is set before the start is tried, so later calls do not start a second
            // cluster, and the process id keeps parallel test processes apart.
            ownClusterState = (std::filesystem::temp_directory_path() /
                               ("quillaby-pg-state-" + std::to_string(getpid()))).string();
            const std::string command =
                std::string(QUILLABY_SOURCE_DIR) + "/scripts/pg-test-cluster start " + ownClusterState;
            // Registered before the start, so a start that fails halfway is also followed by a
            // stop.
            std::atexit(stopOwnCluster);
            if (std::system(command.c_str()) != 0) return {};
        }
        state = ownClusterState;
    }
    std::istringstream lines(readWhole(state));
    std::string dir, uri;
    std::getline(lines, dir);
    std::getline(lines, uri);
    return uri;
}

} // namespace

std::string freshPostgresDatabase() {
    const std::string uri = clusterUri();
    if (uri.empty()) {
        ADD_FAILURE() << "no PostgreSQL cluster for the tests (scripts/pg-test-cluster failed)";
        return {};
    }
    static std::atomic<int> counter{0};
    // The process id and counter give names such as t4242_0 and t4242_1, distinct across threads
    // and across live processes sharing a cluster. Lower-case letters, digits and underscores need
    // no quoting in SQL.
    const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    PostgresAdmin admin(uri);
    if (!admin.connected()) return {};
    admin.run("CREATE DATABASE " + name);
    // Replaces what follows the last slash: a URI ending in /postgres then ends in /t4242_0. The
    // database name must therefore be the URI's last part.
    return uri.substr(0, uri.rfind('/') + 1) + name;
}

std::set<std::string> postgresUids(const std::string& database) {
    std::set<std::string> found;
    // The connection is a temporary that may close before the loop body runs; rows() returns its
    // own copies, so the values stay valid.
    for (const auto& row : PostgresAdmin(database).rows("SELECT uid FROM scores")) found.insert(row.at(0));
    return found;
}

// The condition is asked before the deadline is checked, so it gets a last try after the final
// sleep, and a slow condition can overrun the limit.
bool within(std::chrono::steady_clock::duration limit, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string freshStore(const std::string& backend, const TempDir& dir) {
    if (backend == "sqlite") return "sqlite:" + dir.file("scores.sqlite");
    // An unknown backend fails the test here but still goes on to PostgreSQL.
    EXPECT_EQ(backend, "postgresql");
    return freshPostgresDatabase();
}

// libpq's connection object has to be released even when connecting failed, so the destructor
// finishes it in either case; connected() tells the two apart.
PostgresAdmin::PostgresAdmin(const std::string& address) : pg(PQconnectdb(address.c_str())) {
    EXPECT_EQ(PQstatus(pg), CONNECTION_OK) << "cannot reach the tests' PostgreSQL: " << PQerrorMessage(pg);
}

PostgresAdmin::~PostgresAdmin() { PQfinish(pg); }

bool PostgresAdmin::connected() const { return PQstatus(pg) == CONNECTION_OK; }

void PostgresAdmin::run(const std::string& sql) { rows(sql); }

// A failed statement marks the test as failed and yields no rows, as does a successful command
// without a result set. The values are copied into strings before PQclear frees the result they
// point into.
std::vector<std::vector<std::string>> PostgresAdmin::rows(const std::string& sql) {
    std::vector<std::vector<std::string>> found;
    PGresult* result = PQexec(pg, sql.c_str());
    const auto status = PQresultStatus(result);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQerrorMessage(pg) << " in " << sql;
    if (status == PGRES_TUPLES_OK)
        for (int row = 0; row < PQntuples(result); ++row) {
            auto& values = found.emplace_back();
            for (int column = 0; column < PQnfields(result); ++column) values.emplace_back(PQgetvalue(result, row, column));
        }
    PQclear(result);
    return found;
}

// Starts the service and returns once it listens, has died, or 20 seconds have passed. Insertions
// at the front come in reverse, so the final order is wrapper, binary, log and site options, the
// default --listen and --threads, the caller's arguments, then the default --verify.
ServiceProcess::ServiceProcess(std::vector<std::string> args, ServiceLaunch launch) {
    const std::string binary = std::string(QUILLABY_BINARY_DIR) + "/quillaby-scores";
    if (std::find(args.begin(), args.end(), "--threads") == args.end()) args.insert(args.begin(), {"--threads", "4"});
    // The tests' services take scores without their plays unless a test names a --verify mode.
    if (std::none_of(args.begin(), args.end(), [](const std::string& arg) { return arg == "--verify"; }))
        args.insert(args.end(), {"--verify", "off"});
    // Port 0 lets the system pick a free port, so services running side by side do not collide;
    // the real one is read from the log below.
    if (std::find(args.begin(), args.end(), "--listen") == args.end()) args.insert(args.begin(), {"--listen", "127.0.0.1:0"});
    args.insert(args.begin(), {binary, "--access-log", dir.file("access.log"), "--site-dir", QUILLABY_SERVER_SITE_DIR});
    args.insert(args.begin(), launch.wrapper.begin(), launch.wrapper.end());
    // The pointers refer into the strings of args, so this has to follow the last insertion.
    // execvp needs the closing null.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string errorsFile = dir.file("errors.log");
    // Close-on-exec drops this descriptor in the service, while the copies made by dup2 lack the
    // flag and stay open. Both copies share one file offset, so output and errors do not overwrite
    // each other.
    const int errorsFd = open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        // Stops with the test even when the test process ends without its destructors (a
        // sanitizer halting it, a crash).
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before prctl took effect, in which case no signal would come; a
        // changed parent id reveals that.
        if (getppid() != parent) _exit(126);
        dup2(errorsFd, STDERR_FILENO);
        dup2(errorsFd, STDOUT_FILENO);
        // putenv keeps the pointer instead of copying, which is fine as the strings live until the
        // exec.
        for (auto& setting : launch.environment) putenv(setting.data());
        // The value is device:inode of standard error, such as 2049:131, so it must be computed
        // after dup2 has put the log file there.
        if (struct stat stream{}; launch.stderrIsJournal && fstat(STDERR_FILENO, &stream) == 0)
            setenv("JOURNAL_STREAM", (std::to_string(stream.st_dev) + ":" + std::to_string(stream.st_ino)).c_str(), 1);
        execvp(argv[0], argv.data());
        // Reached only if the exec failed. _exit skips the exit handlers inherited from the test,
        // one of which would stop the cluster the parent still uses.
        _exit(127);
    }
    close(errorsFd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = errors();
        const auto at = text.find("listening on 127.0.0.1:");
        // Only a whole line: the port may not have been written yet.
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            listenPort = std::atoi(text.c_str() + at + std::string_view("listening on 127.0.0.1:").size());
            return;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // The child has been reaped, so its id may be reused; -1 keeps the destructor from
            // signalling a stranger.
            pid = -1;
            ADD_FAILURE() << "quillaby-scores stopped at start: " << text;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child is still running here and pid stays set, so the destructor will stop it.
    ADD_FAILURE() << "quillaby-scores did not start listening: " << errors();
}

ServiceProcess::~ServiceProcess() {
    if (pid > 0) terminate();
}

httplib::Client ServiceProcess::client() const {
    httplib::Client client("127.0.0.1", listenPort);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    return client;
}

// Polls for up to 20 seconds, then kills and fails the test. An exit code is returned as it is and
// death by a signal as 128 plus its number, so SIGTERM gives 143; -1 means no process or a forced
// kill.
int ServiceProcess::terminate() {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
            ADD_FAILURE() << "quillaby-scores did not stop on SIGTERM";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ServiceProcess::kill9() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    // Waiting reaps the child, so the process is gone when this returns and a test can start
    // another on the same store.
    waitpid(pid, nullptr, 0);
    pid = -1;
}

std::string ServiceProcess::accessLog() const { return readWhole(dir.file("access.log")); }
std::string ServiceProcess::errors() const { return readWhole(dir.file("errors.log")); }

// Nut 2, level 7 and uid 5 give, once decoded, data[]=2, data[]=7, data[]=1, data[]=4, data[]=5,
// in that order. The uids are appended without encoding, so they must not contain characters
// special to a form.
std::string queryBody(int nutType, int level, const std::vector<std::string>& uids) {
    std::string body = "data%5B%5D=" + std::to_string(nutType) + "&data%5B%5D=" + std::to_string(level) +
                       "&data%5B%5D=1&data%5B%5D=4";
    for (const auto& uid : uids) body += "&data%5B%5D=" + uid;
    return body;
}

// A final line end adds no extra line: "a\nb" and "a\nb\n" both give two. Empty lines in between
// are kept, and an empty text gives none.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

FormFields parseForm(const std::string& body) {
    FormFields fields;
    httplib::detail::split(body.data(), body.data() + body.size(), '&', [&](const char* begin, const char* end) {
        const std::string pair(begin, end);
        // Splits at the first equals sign, so a=b=c has the value b=c, and a field without one
        // gets an empty value. Decoding comes after splitting, so an encoded & or = remains part
        // of its value; a plus becomes a space.
        const auto equals = pair.find('=');
        const std::string value = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
        fields.emplace_back(httplib::detail::decode_url(pair.substr(0, equals), true),
                            httplib::detail::decode_url(value, true));
    });
    return fields;
}

} // namespace servertest
