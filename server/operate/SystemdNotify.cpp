/*
 * Sends state messages as datagrams to the socket named by NOTIFY_SOCKET, and derives the watchdog
 * interval from the environment. The constructor does all the reading and connects once; send then
 * only uses that descriptor, which the destructor closes.
 */
#include "server/operate/SystemdNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace server {
namespace {

// The socket's address, with its length: an abstract name ("@...") starts with a zero byte and
// is not terminated.
std::optional<std::pair<sockaddr_un, socklen_t>> notifyAddress() {
    const char* named = std::getenv("NOTIFY_SOCKET");
    if (!named || (named[0] != '/' && named[0] != '@')) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(named);
    if (length >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, named, length);
    if (named[0] == '@') address.sun_path[0] = '\0';
    // The terminator counts for a path only. With sun_path at offset 2, "/run/n" gives 2 + 6 + 1 =
    // 9 and "@abc" gives 2 + 4 = 6.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (named[0] == '/' ? 1 : 0));
    return std::pair{address, size};
}

} // namespace

SystemdNotify::SystemdNotify() {
    if (const char* usec = std::getenv("WATCHDOG_USEC")) {
        const char* pid = std::getenv("WATCHDOG_PID");
        const long long every = std::atoll(usec);
        // Half the limit, from microseconds to milliseconds: 30000000 gives 15000, and 1500 gives
        // 1 rather than 0. A WATCHDOG_PID of another process leaves watchdog as it was.
        if (every > 0 && (!pid || std::atoll(pid) == static_cast<long long>(getpid())))
            watchdog = std::chrono::milliseconds(std::max(1LL, every / 2000));
    }
    wanted = std::getenv("NOTIFY_SOCKET") != nullptr;
    const auto address = notifyAddress();
    if (!address) return;
    fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address->first), address->second) != 0) {
        close(fd);
        fd = -1;
    }
    // Children (none today) must not speak for this process.
    unsetenv("NOTIFY_SOCKET");
}

SystemdNotify::~SystemdNotify() {
    if (fd >= 0) close(fd);
}

bool SystemdNotify::send(std::string_view state) const {
    // With no socket named there is nobody to tell, which counts as success; one named but not
    // usable is a failure.
    if (fd < 0) return !wanted;
    return ::send(fd, state.data(), state.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(state.size());
}

} // namespace server
