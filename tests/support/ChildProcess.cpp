/*
 * Starts a program with fork and execv, sends its output and errors to one file, and follows it by
 * polling. waitFor rereads that file until the wanted text stands on a finished line; wait asks
 * waitpid without blocking. Once wait has reaped the process it stores the exit status, and from
 * then on terminate sends no signal.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

ChildProcess::ChildProcess(std::vector<std::string> args, std::string outputFile) : file(std::move(outputFile)) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    // execv needs the closing null. The pointers borrow from args, which lives until the
    // constructor returns.
    argv.push_back(nullptr);
    const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid = fork();
    if (pid == 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffers copied from the
        // parent.
        _exit(127);
    }
    close(out);
}

ChildProcess::~ChildProcess() { terminate(); }

std::string ChildProcess::output() const {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::string> ChildProcess::waitFor(const std::string& text, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string now = output();
        // Only once the line is whole: what follows the text may still be on its way.
        if (const auto at = now.find(text); at != std::string::npos && now.find('\n', at) != std::string::npos)
            return now.substr(at + text.size());
        if (wait(0)) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

std::optional<int> ChildProcess::wait(double seconds) {
    if (status) return status;
    if (pid <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Asks at least once even for zero seconds, which waitFor relies on.
    do {
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) == pid) {
            // Death by signal maps above 128: SIGKILL (9) gives 137.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

void ChildProcess::terminate() {
    // After reaping, the pid may belong to another process.
    if (pid <= 0 || status) return;
    kill(pid, SIGTERM);
    if (!wait(10)) {
        kill(pid, SIGKILL);
        wait(5);
    }
}

} // namespace testsupport
