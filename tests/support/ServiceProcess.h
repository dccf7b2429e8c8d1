// Helpers of the score service's tests: a PostgreSQL database of their own,
// the service as a real process on a loopback port, and plain HTTP calls to it.
#pragma once
#include "support/TempDir.h"

#include <httplib.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace servertest {

using testsupport::TempDir;

// The connection URI of a new, empty database on the tests' PostgreSQL cluster (the one CTest's
// fixture started, or one started for this process). Fails the test when none can be had.
std::string freshPostgresDatabase();
// The uids with a stored score in a PostgreSQL database the service made, read directly.
std::set<std::string> postgresUids(const std::string& database);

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

inline constexpr const char* subPath = "/lab/brackenfold/quillaby/zindleSub.php";
inline constexpr const char* getPath = "/lab/brackenfold/quillaby/zindleGet.php";
inline constexpr const char* formType = "application/x-www-form-urlencoded";

// The status of an answer, -1 when there was none.
inline int statusOf(const httplib::Result& result) { return result ? result->status : -1; }

// A query body for nut, level and uids, as the game sends it.
std::string queryBody(int nutType, int level, const std::vector<std::string>& uids);

// The fields of an application/x-www-form-urlencoded body in the order they were sent, decoded.
using FormFields = std::vector<std::pair<std::string, std::string>>;
FormFields parseForm(const std::string& body);

// A text's lines, without their line ends.
std::vector<std::string> linesOf(const std::string& text);

} // namespace servertest
