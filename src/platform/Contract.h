// Contract: the checks that hold what a comment would only state. QUILLABY_EXPECT(condition,
// reason) names a condition the caller must keep and, in words, why; when it fails the handler
// is told the condition, the reason and the place. The default handler writes one line to stderr
// and aborts; a test may install its own (it must not return into the broken code: throw or exit).
//
// The checks run wherever NDEBUG is not defined: the debug, asan and tsan builds, and so in the
// suite. A release build compiles the condition away and never evaluates it, so a condition must
// have no effect of its own. QUILLABY_CONTRACTS=1 or =0 overrides either way.
//
// QUILLABY_EXPECT_MAIN_THREAD() checks that the caller runs on the thread that called
// platform::adoptMainThread() (the game's main() does, first thing). Until some thread adopts it,
// every thread passes, so a test that builds a part on its own thread needs nothing.
#pragma once
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifndef QUILLABY_CONTRACTS
#ifdef NDEBUG
#define QUILLABY_CONTRACTS 0
#else
#define QUILLABY_CONTRACTS 1
#endif
#endif

namespace platform {

struct ContractBreach {
    const char* condition;
    const char* reason;
    const char* file;
    int line;
};

using ContractHandler = void (*)(const ContractBreach&);

inline void abortOnBreach(const ContractBreach& breach) {
    std::fprintf(stderr, "%s:%d: contract broken: %s (%s)\n", breach.file, breach.line, breach.reason,
                 breach.condition);
    std::fflush(stderr);
    std::abort();
}

inline std::atomic<ContractHandler> contractHandler{&abortOnBreach};

// Installs handler (nullptr restores the default) and returns the one it replaces.
inline ContractHandler setContractHandler(ContractHandler handler) noexcept {
    return contractHandler.exchange(handler ? handler : &abortOnBreach);
}

inline void contractBroken(const ContractBreach& breach) {
    contractHandler.load()(breach);
    abortOnBreach(breach);   // a handler that returns has not stopped the broken code
}

inline std::atomic<std::thread::id> mainThread{};

inline void adoptMainThread() noexcept { mainThread.store(std::this_thread::get_id()); }

inline bool onMainThread() noexcept {
    const std::thread::id adopted = mainThread.load();
    return adopted == std::thread::id{} || adopted == std::this_thread::get_id();
}

}  // namespace platform

#if QUILLABY_CONTRACTS
#define QUILLABY_EXPECT(condition, reason)                                                   \
    ((condition) ? static_cast<void>(0)                                                      \
                 : ::platform::contractBroken({#condition, reason, __FILE__, __LINE__}))
#else
#define QUILLABY_EXPECT(condition, reason) static_cast<void>(sizeof(!(condition)))
#endif

#define QUILLABY_EXPECT_MAIN_THREAD() QUILLABY_EXPECT(::platform::onMainThread(), "main thread only")
