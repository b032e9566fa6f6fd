// The library's whole per-process state. It lives in zero-initialised static storage, so
// it is all zero when the library is loaded and no code runs to set it up. No lock guards
// it: exports that change it must not run at the same time within one process.
#pragma once

#include <windows.h>

#include "channel/channel_block.h"

namespace kvo {

constexpr int kDirectoryBufferSize = 264; // 263 characters and the NUL

struct ModuleState {
    HWND debugWindow;    // set once by RegisterDebugWindow, never changed afterwards
    HANDLE channelMutex; // non-null exactly while this process has a channel open
    HANDLE channelMapping;
    DebugChannelBlock* channelView;
    char outputDir[kDirectoryBufferSize];
    char commonDir[kDirectoryBufferSize];
    PROCESS_INFORMATION debuggeeProcess; // written by the launcher thread
    HANDLE launcherThread;
    DWORD launcherThreadId;
    volatile LONG launchStatus; // the launcher's handshake with DebugExec
};

extern ModuleState moduleState;

inline bool channelOpen() {
    return moduleState.channelMutex != nullptr;
}

} // namespace kvo
