// AccessLog: one line per answered request (time, client, method, path, status, size, duration in
// milliseconds),
// buffered and written by a thread of its own so that handlers never wait on the disk or a pipe.
// Lines carry the path only: never a query string, a header or a body, where tokens travel.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace server {

class AccessLog {
public:
    explicit AccessLog(int fd);   // the log's file descriptor; borrowed, stays open
    ~AccessLog();                 // writes what is left
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    void record(std::string_view client, std::string_view method, std::string_view path, int status,
                std::size_t bytes, std::chrono::microseconds duration);

private:
    void writeLoop();

    int fd;
    std::mutex mutex;
    std::condition_variable wake;
    std::string pending;
    bool stopping = false;
    std::thread writer;
};

} // namespace server
