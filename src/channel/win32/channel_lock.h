// The channel lock: the named mutex of the channel, one handle per process. Every locked
// section is a handful of field accesses; none waits for the other side, pumps messages,
// sleeps or shows anything while holding it, and none takes it twice.
#pragma once

#include <windows.h>

namespace kvo {

class ChannelLock {
  public:
    // Infinite wait, result not examined: a lock abandoned by a process that died holding
    // it is handed over and the section goes on as after a normal release.
    explicit ChannelLock(HANDLE mutex) : mutex_(mutex) { WaitForSingleObject(mutex_, INFINITE); }
    ~ChannelLock() { ReleaseMutex(mutex_); }
    ChannelLock(const ChannelLock&) = delete;
    ChannelLock& operator=(const ChannelLock&) = delete;

  private:
    HANDLE mutex_;
};

} // namespace kvo
