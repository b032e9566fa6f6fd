// Loads the plug-in the way a host does (LoadLibrary, GetProcAddress by decorated name).
// Loading the second copy, kvodebug2.ovx, gives a test a second module state: one copy acts
// as the front-end, the other as the debuggee. Each object loads its copy afresh and frees
// it when it goes, so a test starts from the zeroed state of a freshly loaded library.
#pragma once

#include <windows.h>

#include <string>

#include "kvodebug.h"

namespace kvotest {

extern const char kFrontEndDll[]; // "kvodebug.ovx"
extern const char kDebuggeeDll[]; // "kvodebug2.ovx"

// The directory of the running test program, with a trailing backslash.
std::string programDirectory();

struct KvoLibrary {
    explicit KvoLibrary(const char* fileName = kFrontEndDll);
    ~KvoLibrary();
    KvoLibrary(const KvoLibrary&) = delete;
    KvoLibrary& operator=(const KvoLibrary&) = delete;

    FARPROC find(const char* decoratedName) const;

    HMODULE module = nullptr;
    // Null when the copy does not export the name.
    KvoSlotsFn Break = nullptr;
    KvoSlotsFn BreakApp = nullptr;
    KvoSlotsFn ClearBreakPoint = nullptr;
    KvoSlotsFn CloseDebugChannel = nullptr;
    KvoSlotsFn CloseDebugHandle = nullptr;
    KvoTextInFn CreateDebugChannel = nullptr;
    KvoTextInFn DBCommonDir = nullptr;
    KvoDBEncodeFn DBEncode = nullptr;
    KvoTextInFn DBOutDir = nullptr;
    KvoDebugFn Debug = nullptr;
    KvoTextInFn DebugExec = nullptr;
    KvoSlotsFn DeleteBreakPoint = nullptr;
    KvoFindBreakPointFn FindBreakPoint = nullptr;
    KvoGenerateChannelNameFn GenerateChannelName = nullptr;
    KvoGetBreakPointFn GetBreakPoint = nullptr;
    KvoGetCurrentLineFn GetCurrentLine = nullptr;
    KvoGetExceptionInfoFn GetExceptionInfo = nullptr;
    KvoGetSystemColorFn GetSystemColor = nullptr;
    KvoSlotsFn KVODebugGetVer = nullptr;
    KvoTextInFn OpenDebugChannel = nullptr;
    KvoRegisterDebugWindowFn RegisterDebugWindow = nullptr;
    KvoSlotsFn ResumeApp = nullptr;
    KvoSetBreakPointFn SetBreakPoint = nullptr;
    KvoSlotsFn StepInApp = nullptr;
};

} // namespace kvotest
