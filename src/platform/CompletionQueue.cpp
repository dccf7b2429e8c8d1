/*
 * Collects callbacks in a mutex-guarded vector and runs them in batches.
 */
#include "platform/CompletionQueue.h"

namespace platform {

void CompletionQueue::post(std::function<void()> completion) {
    {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(completion));
    }
    if (wakeLoop) wakeLoop();
}

bool CompletionQueue::drain() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex);
        batch.swap(queue);
    }
    // Runs without the lock, so a completion may call post() itself: its entry lands in the
    // emptied queue.
    for (auto& completion : batch) completion();
    return !batch.empty();
}

bool CompletionQueue::empty() const {
    std::lock_guard lock(mutex);
    return queue.empty();
}

} // namespace platform
