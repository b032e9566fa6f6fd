// The library's per-process state outside the channel (which keeps its own, in
// channel/win32/channel_state.h): the encoder's two directory settings and the launcher. It
// lives in zero-initialised static storage, so it is all zero when the library is loaded
// and no code runs to set it up. No lock guards it: exports that change it must not run at
// the same time within one process.
#pragma once

#include <windows.h>

#include "kvodebug.h"

namespace kvo {

constexpr int kDirectoryBufferSize = KVO_DIRECTORY_MAX + 1; // the longest setting and its NUL

struct ModuleState {
    char outputDir[kDirectoryBufferSize];
    char commonDir[kDirectoryBufferSize];
    PROCESS_INFORMATION debuggeeProcess; // written by the launcher thread
    HANDLE launcherThread;
    DWORD launcherThreadId;
    HMODULE launcherModule;     // the reference to this library the launcher thread holds
    volatile LONG launchStatus; // the launcher's handshake with DebugExec
};

extern ModuleState moduleState;

} // namespace kvo
