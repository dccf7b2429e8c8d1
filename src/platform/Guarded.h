// Guarded: Clang's thread-safety analysis for the fields a mutex guards. A field declared
// QUILLABY_GUARDED_BY(mutex) may be read or written only while that platform::Mutex is held, and
// Clang's -Wthread-safety (on in every Clang build, an error with QUILLABY_WERROR) refuses the
// build otherwise. GCC reads the annotations as nothing.
//
//     platform::Mutex mutex;
//     std::deque<Item> items QUILLABY_GUARDED_BY(mutex);
//     ...
//     platform::MutexLock lock(mutex);            // held to the end of the scope
//     while (items.empty()) changed.wait(lock.unique());
//
// A condition variable waits on the held lock; write its condition as a loop around the wait, not
// as a predicate lambda, which the analysis reads as code run without the lock.
//
// A function that expects its caller to hold the lock says QUILLABY_REQUIRES(mutex).
#pragma once
#include <mutex>

#if defined(__clang__)
#define QUILLABY_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QUILLABY_THREAD_ANNOTATION(x)
#endif

#define QUILLABY_CAPABILITY(x) QUILLABY_THREAD_ANNOTATION(capability(x))
#define QUILLABY_SCOPED_CAPABILITY QUILLABY_THREAD_ANNOTATION(scoped_lockable)
#define QUILLABY_GUARDED_BY(x) QUILLABY_THREAD_ANNOTATION(guarded_by(x))
#define QUILLABY_PT_GUARDED_BY(x) QUILLABY_THREAD_ANNOTATION(pt_guarded_by(x))
#define QUILLABY_REQUIRES(...) QUILLABY_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QUILLABY_EXCLUDES(...) QUILLABY_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define QUILLABY_ACQUIRE(...) QUILLABY_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QUILLABY_RELEASE(...) QUILLABY_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QUILLABY_NO_THREAD_SAFETY_ANALYSIS QUILLABY_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace platform {

// std::mutex with the capability Clang's analysis tracks.
class QUILLABY_CAPABILITY("mutex") Mutex {
public:
    void lock() QUILLABY_ACQUIRE() { native.lock(); }
    void unlock() QUILLABY_RELEASE() { native.unlock(); }
    std::mutex& underlying() { return native; }

private:
    std::mutex native;
};

// Holds a Mutex for its scope. unique() lends the held lock to a std::condition_variable, which
// gives it back held when its wait returns, so the analysis' view stays true.
class QUILLABY_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) QUILLABY_ACQUIRE(mutex) : held(mutex.underlying()) {}
    ~MutexLock() QUILLABY_RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
    std::unique_lock<std::mutex>& unique() { return held; }

private:
    std::unique_lock<std::mutex> held;
};

}  // namespace platform
