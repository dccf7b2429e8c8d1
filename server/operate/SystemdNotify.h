// SystemdNotify: the service manager's notification protocol (sd_notify), spoken directly: one
// datagram of "NAME=VALUE" lines to the Unix socket NOTIFY_SOCKET names ("@..." for an abstract
// one). Without NOTIFY_SOCKET every call does nothing, so the service runs the same by hand.
#pragma once
#include <chrono>
#include <optional>
#include <string_view>

namespace server {

class SystemdNotify {
public:
    SystemdNotify();                       // reads NOTIFY_SOCKET and WATCHDOG_USEC once
    ~SystemdNotify();
    SystemdNotify(const SystemdNotify&) = delete;
    SystemdNotify& operator=(const SystemdNotify&) = delete;

    // state: e.g. "READY=1\nSTATUS=serving". False when there is a socket and it was not told.
    bool send(std::string_view state) const;
    // How often the manager expects "WATCHDOG=1" (half its WATCHDOG_USEC), when it asked for it.
    std::optional<std::chrono::milliseconds> watchdogEvery() const { return watchdog; }

private:
    int fd = -1;
    bool wanted = false;                   // NOTIFY_SOCKET was set
    std::optional<std::chrono::milliseconds> watchdog;
};

} // namespace server
