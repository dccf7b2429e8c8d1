// CompletionQueue: how background work (HTTP, audio loading, video) hands results to the main
// thread. post() may be called from any thread; drain() runs on the main thread, in posting order.
//
// Receivers guard themselves with a Lifeline: a completion bound to a lifeline that has been
// destroyed is dropped, so a reply arriving after its screen closed does nothing.
#pragma once
#include "platform/Contract.h"
#include "platform/Guarded.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class CompletionQueue {
public:
    void post(std::function<void()> completion);
    // Runs every completion posted before the call; those posted meanwhile wait for the next drain.
    // Returns whether any ran. On the main thread (checked).
    bool drain();
    // Called (on the posting thread) after each post, so a loop waiting for events wakes up.
    // Set once, before any background work starts.
    void setWake(std::function<void()> wake) {
        QUILLABY_EXPECT(!wakeLoop, "the wake is set once");
        wakeLoop = std::move(wake);
    }
    bool empty() const;

private:
    mutable Mutex mutex;
    std::vector<std::function<void()>> queue QUILLABY_GUARDED_BY(mutex);
    std::function<void()> wakeLoop;
};

class Lifeline {
public:
    Lifeline() : token(std::make_shared<int>(0)) {}
    Lifeline(const Lifeline&) = delete;
    Lifeline& operator=(const Lifeline&) = delete;

    // Wraps fn so that it runs only while this lifeline exists. On the main thread (checked),
    // where what it returns is called too.
    template <typename... Args>
    std::function<void(Args...)> bind(std::function<void(Args...)> fn) const {
        QUILLABY_EXPECT_MAIN_THREAD();
        return [weak = std::weak_ptr<int>(token), fn = std::move(fn)](Args... args) {
            if (!weak.expired()) fn(std::forward<Args>(args)...);
        };
    }
    std::weak_ptr<int> watch() const { return token; }
    // Drops every binding made so far; later bindings work again.
    void reset() { token = std::make_shared<int>(0); }

private:
    std::shared_ptr<int> token;
};

} // namespace platform
