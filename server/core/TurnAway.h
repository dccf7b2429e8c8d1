// TurnAway: answers what was turned away for want of room a while after it came, so that a flood
// cannot come straight back and keep the HTTP threads busy refusing it (a connection waiting for
// its answer is suspended: no thread waits with it). One thread of its own answers them in the
// order they came; past `most` held at once, or once stopping, it answers at once. Safe from
// many threads.
#pragma once
#include "platform/Contract.h"
#include "platform/Guarded.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

namespace server {

template <class Item>
class TurnAway {
public:
    // answer runs once for each item held: on this class's thread when due, or at once on the
    // caller's.
    TurnAway(std::chrono::milliseconds after, std::size_t most, std::function<void(Item&)> answer, const char* threadName)
        : after(after), most(most), answer(std::move(answer)), thread([this, threadName] { loop(threadName); }) {
        QUILLABY_EXPECT(std::strlen(threadName) <= 15, "a thread's name takes at most 15 characters");
    }
    ~TurnAway() {
        stop();
        thread.join();
    }
    TurnAway(const TurnAway&) = delete;
    TurnAway& operator=(const TurnAway&) = delete;

    void hold(Item item) {
        {
            platform::MutexLock lock(mutex);
            if (!stopping && held.size() < most) {
                const bool wasEmpty = held.empty();
                held.emplace_back(std::chrono::steady_clock::now() + after, std::move(item));
                // The thread sleeps until the first one is due; later ones are due after it.
                if (wasEmpty) wake.notify_one();
                return;
            }
        }
        answer(item);
    }

    // Answers what is held now, and everything held later at once.
    void stop() {
        {
            platform::MutexLock lock(mutex);
            stopping = true;
        }
        wake.notify_all();
    }

private:
    void loop(const char* threadName) {
        pthread_setname_np(pthread_self(), threadName);
        std::vector<Item> due;
        for (;;) {
            {
                platform::MutexLock lock(mutex);
                while (due.empty()) {
                    if (held.empty()) {
                        if (stopping) return;
                        wake.wait(lock.unique());
                        continue;
                    }
                    const auto now = std::chrono::steady_clock::now();
                    while (!held.empty() && (stopping || held.front().first <= now)) {
                        due.push_back(std::move(held.front().second));
                        held.pop_front();
                    }
                    if (due.empty()) wake.wait_until(lock.unique(), held.front().first);
                }
            }
            for (Item& item : due) answer(item);   // without the lock: hold() may run meanwhile
            due.clear();
        }
    }

    const std::chrono::milliseconds after;
    const std::size_t most;
    const std::function<void(Item&)> answer;
    platform::Mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<std::chrono::steady_clock::time_point, Item>> held QUILLABY_GUARDED_BY(mutex);   // in the order they came
    bool stopping QUILLABY_GUARDED_BY(mutex) = false;
    std::thread thread;                                                      // last: started once the rest exists
};

} // namespace server
