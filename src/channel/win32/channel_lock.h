// The channel lock: the named mutex of the channel, one handle per process. Every locked
// section is a handful of field accesses; none waits for the other side, pumps messages,
// sleeps or shows anything while holding it, and none takes it twice.
#pragma once

#include <windows.h>

namespace kvo {

// Every export's take: an infinite wait, result not examined. A lock abandoned by a process
// that died holding it is handed over and the section goes on as after a normal release.
class ChannelLock {
  public:
    explicit ChannelLock(HANDLE mutex) : mutex_(mutex) { WaitForSingleObject(mutex_, INFINITE); }
    ~ChannelLock() { ReleaseMutex(mutex_); }
    ChannelLock(const ChannelLock&) = delete;
    ChannelLock& operator=(const ChannelLock&) = delete;

  private:
    HANDLE mutex_;
};

// The launcher's take, which must not wait for ever: while a debug event is out, the
// debuggee's threads are stopped, and one of them may hold the lock. held() tells whether
// the lock was taken within timeoutMs; an abandoned lock counts as taken.
class TryChannelLock {
  public:
    TryChannelLock(HANDLE mutex, DWORD timeoutMs) : mutex_(mutex), held_(false) {
        retry(timeoutMs);
    }
    // Waits once more, up to timeoutMs, when the lock is not held yet.
    bool retry(DWORD timeoutMs) {
        if (!held_) {
            const DWORD wait = WaitForSingleObject(mutex_, timeoutMs);
            held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        }
        return held_;
    }
    ~TryChannelLock() {
        if (held_) ReleaseMutex(mutex_);
    }
    TryChannelLock(const TryChannelLock&) = delete;
    TryChannelLock& operator=(const TryChannelLock&) = delete;
    bool held() const { return held_; }

  private:
    HANDLE mutex_;
    bool held_;
};

} // namespace kvo
