// WorkQueue: work handed from request threads to a few background threads (a store's writers
// and readers, the token checkers, the replay verifiers). A background thread takes everything
// waiting at once, up to a batch size, so one commit or one round trip serves many requests.
// Safe from many threads.
#pragma once
#include "platform/Guarded.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <vector>

namespace server {

template <class Item>
class WorkQueue {
public:
    // capacity: the most items waiting; push() refuses more.
    explicit WorkQueue(std::size_t capacity = std::numeric_limits<std::size_t>::max()) : capacity(capacity) {}

    // Moves item into the queue and returns true; false (item untouched) once the queue is
    // closed or full.
    bool push(Item& item) {
        {
            platform::MutexLock lock(mutex);
            if (closed || items.size() >= capacity) return false;
            items.push_back(std::move(item));
        }
        waiting.notify_one();
        return true;
    }

    // Waits for work and moves up to most items into batch (emptied first). False once the queue
    // is closed and every item has been taken: the thread is done.
    bool take(std::vector<Item>& batch, std::size_t most = std::numeric_limits<std::size_t>::max()) {
        batch.clear();
        bool more = false;
        {
            platform::MutexLock lock(mutex);
            while (!closed && items.empty()) waiting.wait(lock.unique());
            if (items.empty()) return false;
            const auto count = static_cast<std::ptrdiff_t>(std::min(items.size(), most));
            batch.assign(std::make_move_iterator(items.begin()), std::make_move_iterator(items.begin() + count));
            items.erase(items.begin(), items.begin() + count);
            more = !items.empty();
        }
        if (more) waiting.notify_one();   // another thread takes the rest meanwhile
        return true;
    }

    // How many items wait now.
    std::size_t size() const {
        platform::MutexLock lock(mutex);
        return items.size();
    }

    // Refuses further items; the threads take what is left, then take() returns false.
    void close() {
        {
            platform::MutexLock lock(mutex);
            closed = true;
        }
        waiting.notify_all();
    }

private:
    const std::size_t capacity;
    mutable platform::Mutex mutex;
    std::condition_variable waiting;
    std::deque<Item> items QUILLABY_GUARDED_BY(mutex);
    bool closed QUILLABY_GUARDED_BY(mutex) = false;
};

} // namespace server
