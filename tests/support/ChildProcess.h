// ChildProcess: a program the tests start (the score service, a browser driver), with its
// standard output and error in a file. It is stopped by its pid when the object goes: SIGTERM,
// then SIGKILL if it does not stop within a few seconds.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    ChildProcess(std::vector<std::string> argv, std::string outputFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    std::string output() const;
    // Waits until the output holds `text`; the rest of the output after it, or nothing when the
    // program ended or `seconds` passed first.
    std::optional<std::string> waitFor(const std::string& text, double seconds);
    // Waits for the program's end; its exit status, or nothing after `seconds`.
    std::optional<int> wait(double seconds);
    void terminate();

private:
    std::string file;
    pid_t pid = -1;
    std::optional<int> status;
};

} // namespace testsupport
