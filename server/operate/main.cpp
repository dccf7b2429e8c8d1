// quillaby-scores: the score service. Serves until SIGTERM or SIGINT, then drains the requests
// under way and exits 0. Bad options: one line on standard error and exit status 2; a store or
// address that cannot be opened: exit status 1.
// quillaby-scores backup --db sqlite:PATH --to FILE: a copy of the database, made by the running
// service (or directly when none runs); exit status 0 once FILE is whole, else 1.
// quillaby-scores check --db ADDRESS: the database's schema version and what a start would do to
// it, changing nothing; exit status 0 when a start would take it, 1 when it would refuse it.
// quillaby-scores --version: the version, the commit and the play version; exit status 0.
#include "server/http/AccessLog.h"
#include "server/operate/BackupControl.h"
#include "server/http/HttpFront.h"
#include "server/service/ScoreService.h"
#include "server/store/ScoreStore.h"
#include "server/core/ServerLog.h"
#include "server/store/SqliteScoreStore.h"
#include "server/operate/SystemdNotify.h"
#include "server/verify/TokenCheck.h"
#include "server/verify/Verifier.h"
#include "server/verify/PlayRunner.h"
#include "server/web/WebRoot.h"
#include "platform/BuildIdentity.h"
#include "play/PlayVersion.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

std::string identity() {
    return "quillaby-scores " + std::string(platform::programVersion()) + " commit " + std::string(platform::buildCommit()) +
           " play " + std::string(play::playVersion());
}

// The database's address as a log may show it: a PostgreSQL address without its password (in
// the user part or among the parameters, which are left out whole).
std::string shownDatabase(const std::string& address) {
    if (address.starts_with("sqlite:")) return address;
    const auto scheme = address.find("://");
    if (scheme == std::string::npos) return "(an unreadable address)";
    std::string rest = address.substr(scheme + 3);
    rest = rest.substr(0, rest.find('?'));
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        const auto colon = rest.find(':');
        if (colon != std::string::npos && colon < at) rest.erase(colon, at - colon);
    }
    return address.substr(0, scheme + 3) + rest;
}

std::string programDir() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : exe.parent_path().string();
}

// What the command line sets: every option with its default.
struct ServiceOptions {
    std::string listen = "127.0.0.1:8080";
    std::string db = "sqlite:scores.sqlite";
    int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
    std::string graphAddress = "https://graph.facebook.com";
    bool trustUids = false;
    int tokenCacheSeconds = 3600;
    std::string siteDir = programDir() + "/assets/server";
    std::string accessLogPath = "-";
    int drainSeconds = 10;
    std::string sqliteSync = "normal";
    int dbReaders = 0;   // 0: one
    int dbWriters = 2;
    int requestSeconds = 10;
    unsigned connectionsPerAddress = 128;
    std::string verifyMode = "required";
    int verifyThreads = threads;
    int verifyQueue = 64;
    std::string webRoot;                      // the web build, served beside the API when set
    std::vector<std::string> trustedProxies;  // whose X-Forwarded-For names the client
    bool logProbes = false;
};

// The options of the command line, or the exit status when there is nothing to run: 0 after
// --help (printed), 2 for bad options (one line on standard error).
struct ParsedOptions {
    std::optional<ServiceOptions> options;
    int exitStatus = 0;
};

ParsedOptions parseOptions(int argc, char** argv) {
    ServiceOptions o;
    CLI::App app{"quillaby-scores: the Quillaby score service"};
    app.add_option("--listen", o.listen, "HOST:PORT to listen on (port 0 picks a free one)")->capture_default_str();
    // Also read from QUILLABY_DB, so that a database password need not show in the process list.
    app.add_option("--db", o.db, "sqlite:PATH or postgresql://USER@HOST:PORT/DB")->envname("QUILLABY_DB")->capture_default_str();
    app.add_option("--threads", o.threads, "HTTP worker threads")
        ->check(CLI::Range(1, 256))->capture_default_str();
    app.add_option("--graph-address", o.graphAddress, "where the access tokens of submissions are checked (/me)")
        ->capture_default_str();
    app.add_flag("--trust-uids", o.trustUids, "accept submissions without checking their token (local experiments only)");
    app.add_option("--token-cache-seconds", o.tokenCacheSeconds, "how long a confirmed token is trusted")
        ->check(CLI::Range(0, 86400))->capture_default_str();
    app.add_option("--site-dir", o.siteDir, "folder with external.html and Icon-114x114.png")->capture_default_str();
    app.add_option("--access-log", o.accessLogPath, "access log file, - for standard output, off for none")
        ->capture_default_str();
    app.add_option("--drain-seconds", o.drainSeconds, "how long SIGTERM waits for requests under way")
        ->check(CLI::Range(0, 3600))->capture_default_str();
    app.add_option("--sqlite-sync", o.sqliteSync,
                   "normal: answered submissions survive a crash of the service; full: also a power cut")
        ->check(CLI::IsMember({"normal", "full"}))->capture_default_str();
    app.add_option("--pg-readers", o.dbReaders, "PostgreSQL: connections reading stored replays (queries are answered from memory; default 1)")
        ->check(CLI::Range(1, 256));
    app.add_option("--pg-writers", o.dbWriters, "PostgreSQL: connections storing submissions")
        ->check(CLI::Range(1, 64))->capture_default_str();
    app.add_option("--request-seconds", o.requestSeconds,
                   "how long a client may take to send a request's headers and body")
        ->check(CLI::Range(1, 3600))->capture_default_str();
    app.add_option("--connections-per-address", o.connectionsPerAddress, "open connections one client address may hold")
        ->check(CLI::Range(1u, 100000u))->capture_default_str();
    app.add_option("--verify", o.verifyMode,
                   "required: store a score only when its replay plays it out; advisory: store it anyway, "
                   "counted as unverified; off: do not look at replays")
        ->check(CLI::IsMember({"required", "advisory", "off"}))->capture_default_str();
    app.add_option("--verify-threads", o.verifyThreads, "threads that play replays (default: number of cores)")
        ->check(CLI::Range(1, 256));
    app.add_option("--verify-queue", o.verifyQueue, "replays that may wait for a thread before submissions get 503")
        ->check(CLI::Range(1, 100000))->capture_default_str();
    app.add_option("--web-root", o.webRoot, "folder of the web build, served under the site address beside the API")
        ->check(CLI::ExistingDirectory);
    app.add_option("--trusted-proxy", o.trustedProxies,
                   "address of a proxy in front (repeat for each): its X-Forwarded-For names the client")
        ->allow_extra_args(false);
    app.add_flag("--access-log-probes", o.logProbes, "also log /healthz, /readyz and /metrics in the access log");
    app.set_version_flag("--version", identity());
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << "\n";
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& error) {
        const bool askedForHelp = error.get_exit_code() == 0;   // --help comes as a parse "error" too
        if (askedForHelp) std::cout << app.help();
        else std::cerr << "quillaby-scores: " << error.what() << "\n";
        return {std::nullopt, askedForHelp ? 0 : 2};
    }
    for (const auto& proxy : o.trustedProxies) {
        unsigned char bytes[sizeof(in6_addr)];
        if (inet_pton(AF_INET, proxy.c_str(), bytes) != 1 && inet_pton(AF_INET6, proxy.c_str(), bytes) != 1) {
            std::cerr << "quillaby-scores: --trusted-proxy wants an IPv4 or IPv6 address\n";
            return {std::nullopt, 2};
        }
    }
    if (!o.db.starts_with("sqlite:") && !o.db.starts_with("postgresql://") && !o.db.starts_with("postgres://")) {
        std::cerr << "quillaby-scores: --db wants sqlite:PATH or postgresql://...\n";   // never echoed: it may hold a password
        return {std::nullopt, 2};
    }
    return {std::move(o), 0};
}

// Whether the front answers GET /healthz on its own port within a second: what the watchdog is
// told, so that event loops that stopped answering are restarted, not only a stopped process.
bool frontAnswers(const std::string& listen, std::uint16_t port) {
    // A wildcard address is reached through loopback.
    std::string host = listen.substr(0, listen.rfind(':'));
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host == "0.0.0.0" || host.empty()) host = "127.0.0.1";
    if (host == "::") host = "::1";
    sockaddr_storage address{};
    socklen_t size = 0;
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&address); inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        size = sizeof(sockaddr_in);
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&address); inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        size = sizeof(sockaddr_in6);
    } else {
        return true;   // a name, not an address: nothing to probe with, so the process's life is the answer
    }
    const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const timeval second{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
    constexpr std::string_view probe = "GET /healthz HTTP/1.0\r\n\r\n";
    char answer[16] = {};
    const bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                          send(fd, probe.data(), probe.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(probe.size()) &&
                          recv(fd, answer, sizeof answer - 1, MSG_WAITALL) > 12 &&
                          std::string_view(answer).substr(9, 3) == "200";
    close(fd);
    return answered;
}

// Waits for SIGTERM or SIGINT, telling the manager's watchdog meanwhile that the service answers;
// the signal received.
int waitForStopSignal(const sigset_t& stopSignals, const server::SystemdNotify& manager, const std::string& listen,
                      std::uint16_t port) {
    const auto every = manager.watchdogEvery();
    for (;;) {
        if (!every) {
            int received = 0;
            if (sigwait(&stopSignals, &received) == 0) return received;
            continue;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(*every);
        const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000), static_cast<long>(wait.count() % 1'000'000'000)};
        const int received = sigtimedwait(&stopSignals, nullptr, &timeout);
        if (received > 0) return received;
        if (frontAnswers(listen, port)) manager.send("WATCHDOG=1");
        else server::logLine(server::Severity::Error, "the HTTP front did not answer its own health check");
    }
}

// Serves until SIGTERM or SIGINT; the exit status.
int runService(const ServiceOptions& o) {
    // Every thread started below inherits the blocked stop signals; only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Every open connection takes a file; the connection limit follows what this allows.
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const server::SystemdNotify manager;
    // First, so that whatever follows (a schema step, a refusal) is known to come from this build.
    server::logAlways(server::Severity::Info, "starting " + identity() + ", database " + shownDatabase(o.db));

    try {
        const auto site = server::SiteFiles::load(o.siteDir);
        auto store = server::openScoreStore(o.db, {.connections = o.dbReaders > 0 ? o.dbReaders : 1, .writers = o.dbWriters, .sqliteFullSync = o.sqliteSync == "full"});
        // `quillaby-scores backup` asks through it for a copy of the SQLite file.
        std::unique_ptr<server::BackupListener> backups;
        if (auto* sqlite = dynamic_cast<server::SqliteScoreStore*>(store.get())) {
            try {
                backups = std::make_unique<server::BackupListener>(
                    server::controlSocketPath(o.db.substr(std::string_view("sqlite:").size())), *sqlite);
            } catch (const std::runtime_error& error) {
                server::logAlways(server::Severity::Warning, std::string("online backups are off: ") + error.what());
            }
        }
        std::unique_ptr<server::GraphTokenCheck> tokens;
        if (!o.trustUids)
            tokens = std::make_unique<server::GraphTokenCheck>(server::GraphTokenCheck::Options{
                .graphAddress = o.graphAddress,
                .confirmedFor = std::chrono::seconds(o.tokenCacheSeconds),
                .refusedFor = std::chrono::seconds(60),
                .timeout = std::chrono::milliseconds(5000),
                .maxEntries = 100'000,
                .askers = 8,
                .maxWaiting = 256});
        // Declared before the front, so that it outlives every connection waiting for a replay.
        std::unique_ptr<server::PlayRunner> runner;
        std::unique_ptr<server::Verifier> verifier;
        const auto mode = server::parseVerifyMode(o.verifyMode);
        if (mode != server::VerifyMode::Off) {
            runner = server::makeGamePlayRunner();
            verifier = std::make_unique<server::Verifier>(*runner, server::Verifier::Options{
                .mode = *mode, .threads = o.verifyThreads, .queueLimit = static_cast<std::size_t>(o.verifyQueue)});
        }
        server::ScoreService service(*store, tokens.get(), site, verifier.get());

        int logFd = -1;
        if (o.accessLogPath == "-") {
            logFd = STDOUT_FILENO;
        } else if (o.accessLogPath != "off") {
            logFd = open(o.accessLogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
            if (logFd < 0) throw std::runtime_error("cannot open the access log " + o.accessLogPath);
        }
        std::unique_ptr<server::AccessLog> accessLog;
        if (logFd >= 0) accessLog = std::make_unique<server::AccessLog>(logFd);

        std::unique_ptr<server::WebRoot> webFiles;
        if (!o.webRoot.empty()) webFiles = std::make_unique<server::WebRoot>(o.webRoot);
        server::HttpFront front(service, accessLog.get(),
                                {.listen = o.listen, .threads = o.threads, .requestTimeout = std::chrono::seconds(o.requestSeconds),
                                 .idleTimeout = std::chrono::seconds(30), .connectionsPerAddress = o.connectionsPerAddress,
                                 .webRoot = webFiles.get(), .trustedProxies = o.trustedProxies, .logProbes = o.logProbes});
        std::ostringstream started;
        started << "listening on " << o.listen.substr(0, o.listen.rfind(':')) << ":" << front.port() << ": "
                << identity() << ", database " << shownDatabase(o.db) << " at schema version " << store->schemaVersion()
                << " with " << store->scoresHeld() << " scores loaded" << (o.trustUids ? ", trusting uids" : "")
                << ", verifying plays: " << o.verifyMode;
        server::logAlways(server::Severity::Info, started.str());
        // Ready only now: the schema is current, every score is in memory and the port answers.
        manager.send("READY=1\nSTATUS=serving");

        const int received = waitForStopSignal(stopSignals, manager, o.listen, front.port());
        manager.send("STOPPING=1");
        server::logAlways(server::Severity::Notice, std::string(received == SIGTERM ? "SIGTERM" : "SIGINT") +
                                                        ", answering the requests under way");
        // Plays that have not started by the end of the drain are answered 503, never stored.
        front.drain(std::chrono::seconds(o.drainSeconds), [&verifier] {
            if (verifier) verifier->shedQueued();
        });
    } catch (const std::exception& error) {
        server::logAlways(server::Severity::Error, error.what());
        curl_global_cleanup();
        return 1;
    }
    curl_global_cleanup();
    server::logAlways(server::Severity::Info, "stopped");
    return 0;
}

// Reads a command's options: nullopt to go on, else the exit status (its help shown, or a bad
// option said in one line).
std::optional<int> parseCommand(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            std::cout << app.help();
            return 0;
        }
        std::cerr << app.get_name() << ": " << error.what() << "\n";
        return 2;
    }
    return std::nullopt;
}

// The backup command: its options after "backup"; the exit status.
int runBackup(int argc, char** argv) {
    std::string db, to;
    CLI::App app{"quillaby-scores backup: a copy of the SQLite database, made while the service runs"};
    app.name("quillaby-scores backup");
    app.add_option("--db", db, "sqlite:PATH of the database")->envname("QUILLABY_DB")->required();
    app.add_option("--to", to, "the file to write the copy to (replaced once the copy is whole)")->required();
    if (const auto status = parseCommand(app, argc, argv)) return *status;
    if (!db.starts_with("sqlite:") || db.size() == std::string_view("sqlite:").size()) {
        std::cerr << "quillaby-scores backup: --db wants sqlite:PATH (PostgreSQL is backed up with its own tools)\n";
        return 2;
    }
    if (const server::Outcome copied = server::backUp(db.substr(std::string_view("sqlite:").size()), to); !copied) {
        std::cerr << "quillaby-scores backup: " << copied.reason() << "\n";
        return 1;
    }
    return 0;
}

// The check command: its options after "check"; the exit status.
int runCheck(int argc, char** argv) {
    std::string db;
    CLI::App app{"quillaby-scores check: the database's schema version and what a start would do to it"};
    app.name("quillaby-scores check");
    app.add_option("--db", db, "sqlite:PATH or postgresql://...")->envname("QUILLABY_DB")->required();
    if (const auto status = parseCommand(app, argc, argv)) return *status;
    try {
        const auto found = server::checkSchema(db);
        std::cout << "database " << shownDatabase(db) << "\n";
        if (!found.note.empty()) std::cout << found.note << "\n";
        if (!found.refusal.empty()) {
            std::cout << "a start would refuse it: " << found.refusal << "\n";
            return 1;
        }
        std::cout << "schema version " << found.version << ", this program's " << found.newest << "\n";
        if (found.steps.empty()) std::cout << "a start would change nothing\n";
        for (const auto& step : found.steps) std::cout << "a start would take step " << step << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cout << "a start would refuse it: " << error.what() << "\n";
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "backup") return runBackup(argc - 1, argv + 1);
    if (argc > 1 && std::string_view(argv[1]) == "check") return runCheck(argc - 1, argv + 1);
    const auto parsed = parseOptions(argc, argv);
    if (!parsed.options) return parsed.exitStatus;
    return runService(*parsed.options);
}
