/*
 * Passes callables between threads: post() appends under the mutex, then wakes the loop; drain()
 * takes the list in one swap.
 */
#include "platform/CompletionQueue.h"

namespace platform {

void CompletionQueue::post(std::function<void()> completion) {
    {
        MutexLock lock(mutex);
        queue.push_back(std::move(completion));
    }
    if (wakeLoop) wakeLoop();
}

bool CompletionQueue::drain() {
    QUILLABY_EXPECT_MAIN_THREAD();
    std::vector<std::function<void()>> batch;
    {
        MutexLock lock(mutex);
        batch.swap(queue);
    }
    // Runs with the mutex released, so a completion may itself call post().
    for (auto& completion : batch) completion();
    return !batch.empty();
}

bool CompletionQueue::empty() const {
    MutexLock lock(mutex);
    return queue.empty();
}

} // namespace platform
