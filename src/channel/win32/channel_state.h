// This process's side of the debug channel: the handles of the channel's two kernel objects,
// the view of its block, and the debuggee's debug window. Zero-initialised static storage:
// all null when the library is loaded, and no code runs to set it up. No lock guards it;
// exports that change it must not run at the same time within one process.
#pragma once

#include <windows.h>

#include "boundary/invariant.h"
#include "channel/channel_block.h"

namespace kvo {

struct ChannelState {
    HANDLE mutex; // the channel lock; non-null exactly while this process has a channel open
    HANDLE mapping;
    DebugChannelBlock* view; // meaningful only while mutex is non-null
    HWND debugWindow;        // set once by RegisterDebugWindow, never changed afterwards
};

extern ChannelState channelState;

inline bool channelOpen() {
    return channelState.mutex != nullptr;
}

// The open channel's block. Only for a caller that has just seen channelOpen().
inline DebugChannelBlock& openBlock() {
    KVO_ASSERT(channelState.view != nullptr); // a channel is open only with its block mapped
    return *channelState.view;
}

} // namespace kvo
