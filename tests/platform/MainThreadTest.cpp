// The platform's main-thread services refuse a call from any other thread once a thread has
// adopted the main thread's role, where contracts are checked (not in a release build).
#include "platform/CompletionQueue.h"
#include "platform/Contract.h"
#include "platform/Http.h"
#include "platform/LocalStore.h"
#include "platform/Subscribers.h"
#include "platform/Video.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

struct Breach : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Adopts the test's thread as the main thread and throws at a broken contract, for its lifetime.
class MainThreadRole {
public:
    MainThreadRole() : previous(platform::setContractHandler([](const platform::ContractBreach& breach) {
                           throw Breach(breach.reason);
                       })) {
        platform::adoptMainThread();
    }
    ~MainThreadRole() {
        platform::mainThread.store(std::thread::id{});
        platform::setContractHandler(previous);
    }

private:
    platform::ContractHandler previous;
};

// What a call on another thread breaks, or "" when it breaks nothing.
std::string brokenElsewhere(const std::function<void()>& call) {
    std::string broken;
    std::thread([&] {
        try {
            call();
        } catch (const Breach& breach) {
            broken = breach.what();
        }
    }).join();
    return broken;
}

} // namespace

TEST(MainThread, EveryServiceEntryRefusesAnotherThread) {
    if (!QUILLABY_CONTRACTS) GTEST_SKIP() << "contracts are not checked in this build";
    testsupport::TempDir dir;
    platform::CompletionQueue completions;
    MainThreadRole role;
    platform::LocalStore store(dir.path());
    platform::Http::Library library;
    platform::Http http(completions);
    platform::HttpRequest request = http.get("http://127.0.0.1:0/", [](const platform::HttpReply&) {});
    platform::Video video(dir.path(), platform::VideoSound::Nowhere);
    platform::Subscribers<bool> subscribers(completions);
    struct Case {
        const char* entry;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"Http::get", [&] { (void)http.get("http://127.0.0.1:0/", [](const platform::HttpReply&) {}); }},
        {"HttpRequest::cancel", [&] { request.cancel(); }},
        {"LocalStore::open", [&] { (void)store.open(); }},
        {"Video::makeStream", [&] { (void)video.makeStream(); }},
        {"Subscribers::subscribe", [&] { subscribers.subscribe([](bool) {}); }},
        {"CompletionQueue::drain", [&] { completions.drain(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(brokenElsewhere(c.call), "main thread only");
    }
    EXPECT_TRUE(request.pending());            // the refused cancel changed nothing
    EXPECT_EQ(brokenElsewhere([&] { (void)platform::Http::percentEncode("a b"); }), "");
}
