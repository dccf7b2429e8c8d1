// SharedMutex: std::shared_mutex with the capability Clang's thread-safety analysis tracks, for a
// field that many readers share and one writer changes (platform::Mutex is the exclusive kind,
// platform/Guarded.h says how the analysis reads them). ReadLock holds it shared for its scope,
// WriteLock alone.
#pragma once
#include "platform/Guarded.h"

#include <shared_mutex>

namespace server {

class QUILLABY_CAPABILITY("mutex") SharedMutex {
public:
    void lock() QUILLABY_ACQUIRE() { native.lock(); }
    void unlock() QUILLABY_RELEASE() { native.unlock(); }
    void lockShared() QUILLABY_THREAD_ANNOTATION(acquire_shared_capability()) { native.lock_shared(); }
    void unlockShared() QUILLABY_THREAD_ANNOTATION(release_shared_capability()) { native.unlock_shared(); }

private:
    std::shared_mutex native;
};

class QUILLABY_SCOPED_CAPABILITY ReadLock {
public:
    explicit ReadLock(SharedMutex& mutex) QUILLABY_THREAD_ANNOTATION(acquire_shared_capability(mutex)) : held(mutex) {
        held.lockShared();
    }
    ~ReadLock() QUILLABY_THREAD_ANNOTATION(release_generic_capability()) { held.unlockShared(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    SharedMutex& held;
};

class QUILLABY_SCOPED_CAPABILITY WriteLock {
public:
    explicit WriteLock(SharedMutex& mutex) QUILLABY_ACQUIRE(mutex) : held(mutex) { held.lock(); }
    ~WriteLock() QUILLABY_RELEASE() { held.unlock(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    SharedMutex& held;
};

} // namespace server
