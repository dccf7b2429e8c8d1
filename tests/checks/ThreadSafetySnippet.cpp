// Compiled, not run: the thread-safety check's specimen. As it stands every access to the guarded
// field holds its mutex and the analysis accepts it; QUILLABY_PLANT_UNGUARDED adds one that does not,
// which the analysis must refuse (-Wthread-safety -Werror).
#include "platform/Guarded.h"

#include <condition_variable>
#include <deque>

class Mailbox {
public:
    void put(int item) {
        platform::MutexLock lock(mutex);
        items.push_back(item);
        arrived.notify_one();
    }
    int take() {
        platform::MutexLock lock(mutex);
        while (items.empty()) arrived.wait(lock.unique());
        return popFront();
    }
#ifdef QUILLABY_PLANT_UNGUARDED
    bool empty() const { return items.empty(); }
#endif

private:
    int popFront() QUILLABY_REQUIRES(mutex) {
        const int item = items.front();
        items.pop_front();
        return item;
    }

    mutable platform::Mutex mutex;
    std::condition_variable arrived;
    std::deque<int> items QUILLABY_GUARDED_BY(mutex);
};

int main() {
    Mailbox box;
    box.put(1);
    return box.take() - 1;
}
