// Loads the plug-in the way a host does (LoadLibrary, GetProcAddress by decorated name).
// Loading the second copy, kvodebug2.ovx, gives a test a second module state: one copy acts
// as the front-end, the other as the debuggee. Each object loads its copy afresh and frees
// it when it goes, so a test starts from the zeroed state of a freshly loaded library.
#pragma once

#include <windows.h>

#include <string>

#include "common/win32/plugin_loader.h"
#include "kvodebug.h"

namespace kvotest {

extern const char kFrontEndDll[]; // "kvodebug.ovx"
extern const char kDebuggeeDll[]; // "kvodebug2.ovx"
extern const char kFaultsDll[];   // "kvodebug_faults.ovx", the test copy (fault_library.h)

// The directory of the running test program, with a trailing backslash.
using kvotools::programDirectory;

// One copy of the plug-in with all its exports resolved; a pointer stays null where the copy
// lacks the export (the test that checks the export table looks at that itself).
struct KvoLibrary : KvoExports {
    explicit KvoLibrary(const char* fileName = kFrontEndDll);
    ~KvoLibrary();
    KvoLibrary(const KvoLibrary&) = delete;
    KvoLibrary& operator=(const KvoLibrary&) = delete;

    FARPROC find(const char* decoratedName) const;

    HMODULE module = nullptr;
};

} // namespace kvotest
