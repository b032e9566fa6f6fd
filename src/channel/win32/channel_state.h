// This process's side of the debug channel: the handles of the channel's two kernel objects,
// the view of its block, and the debuggee's debug window. Zero-initialised static storage:
// all null when the library is loaded, and no code runs to set it up. Exports that change it
// must not run at the same time within one process. The one other thread that reads it is
// the front-end's launcher, which records exceptions into the block: the exports that open
// or close the channel change it only under the in-process guard below, and the launcher
// reads it only under the guard. The guard is held for a few field accesses and, where it
// meets the channel lock, always inside it, never around a wait for it.
#pragma once

#include <stdint.h>
#include <windows.h>

#include "common/invariant.h"
#include "channel/channel_block.h"

namespace kvo {

struct ChannelState {
    HANDLE mutex; // the channel lock; non-null exactly while this process has a channel open
    HANDLE mapping;
    DebugChannelBlock* view; // meaningful only while mutex is non-null
    HWND debugWindow;        // set once by RegisterDebugWindow, never changed afterwards
    SRWLOCK guard;           // all zero is a free SRW lock
    uint32_t generation;     // counts every open and close: which channel a record belongs to
};

extern ChannelState channelState;

inline bool channelOpen() {
    return channelState.mutex != nullptr;
}

// Holds channelState.guard exclusively for its lifetime.
class ChannelStateGuard {
  public:
    ChannelStateGuard() { AcquireSRWLockExclusive(&channelState.guard); }
    ~ChannelStateGuard() { ReleaseSRWLockExclusive(&channelState.guard); }
    ChannelStateGuard(const ChannelStateGuard&) = delete;
    ChannelStateGuard& operator=(const ChannelStateGuard&) = delete;
};

// The open channel's block. Only for a caller that has just seen channelOpen().
inline DebugChannelBlock& openBlock() {
    KVO_ASSERT(channelState.view != nullptr); // a channel is open only with its block mapped
    return *channelState.view;
}

} // namespace kvo
