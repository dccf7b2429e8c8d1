// Helpers of the score service's tests: a PostgreSQL database of their own and an operator's
// connection to it, the service as a real process on a loopback port on the store a test
// chooses, and plain HTTP calls to it.
#pragma once
#include "support/SubmissionForm.h"
#include "support/TempDir.h"

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct pg_conn;   // libpq's PGconn

namespace servertest {

using testsupport::TempDir;

// The connection URI of a new, empty database on the tests' PostgreSQL cluster (the one CTest's
// fixture started, or one started for this process). Fails the test when none can be had.
std::string freshPostgresDatabase();
// The uids with a stored score in a PostgreSQL database the service made, read directly.
std::set<std::string> postgresUids(const std::string& database);
// The --db address of a fresh store of backend ("sqlite": scores.sqlite in dir; "postgresql": a
// fresh database of the tests' cluster).
std::string freshStore(const std::string& backend, const TempDir& dir);

// Statements run on a PostgreSQL database as an operator would, outside the service; each must
// succeed, or the test fails.
class PostgresAdmin {
public:
    explicit PostgresAdmin(const std::string& address);
    ~PostgresAdmin();
    PostgresAdmin(const PostgresAdmin&) = delete;
    PostgresAdmin& operator=(const PostgresAdmin&) = delete;

    bool connected() const;
    void run(const std::string& sql);
    // A query's rows, each value as text ("" for a null).
    std::vector<std::vector<std::string>> rows(const std::string& sql);

private:
    ::pg_conn* pg;
};

// quillaby-scores started as a child process, listening on a free loopback port unless the
// arguments name a --listen of 127.0.0.1. Its access log and standard error go to files in its own folder.
// How a ServiceProcess is started, besides its options.
struct ServiceLaunch {
    std::vector<std::string> environment = {};   // NAME=VALUE, added to the test's own
    bool stderrIsJournal = false;                // JOURNAL_STREAM names its standard error, as the journal's would
    std::vector<std::string> wrapper = {};       // a command that executes the service (its arguments follow)
};

class ServiceProcess {
public:
    // args: the options besides --access-log (e.g. --db, --trust-uids); without a
    // --verify among them the service runs with --verify off.
    explicit ServiceProcess(std::vector<std::string> args, ServiceLaunch launch = {});
    ~ServiceProcess();                     // SIGTERM, then SIGKILL if it does not stop in time

    int port() const { return listenPort; }
    pid_t processId() const { return pid; }
    httplib::Client client() const;
    int terminate();                       // SIGTERM; the exit status
    void kill9();
    std::string accessLog() const;
    std::string errors() const;

private:
    TempDir dir;
    pid_t pid = -1;
    int listenPort = 0;
};

// The status of an answer, -1 when there was none.
inline int statusOf(const httplib::Result& result) { return result ? result->status : -1; }

// A query body for nut, level and uids, as the game sends it.
std::string queryBody(int nutType, int level, const std::vector<std::string>& uids);

// The fields of an application/x-www-form-urlencoded body in the order they were sent, decoded.
using FormFields = std::vector<std::pair<std::string, std::string>>;
FormFields parseForm(const std::string& body);

// Whether condition holds within limit, asking every few milliseconds.
bool within(std::chrono::steady_clock::duration limit, const std::function<bool()>& condition);

// A text's lines, without their line ends.
std::vector<std::string> linesOf(const std::string& text);

} // namespace servertest
