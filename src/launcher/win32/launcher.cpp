// The launcher: DebugExec starts a thread that creates the debuggee as a debugged process
// and serves its debug events until the debuggee ends or CloseDebugHandle asks it to quit.
// Exceptions of the debuggee's own process are recorded in the front-end's channel block
// before the event is continued, so the block holds them before the faulting thread runs on.
#include <process.h>
#include <string.h>
#include <windows.h>

#include "boundary/module_state.h"
#include "channel/channel_block.h"
#include "channel/win32/channel_events.h"
#include "kvodebug.h"
#include "launcher/event_decision.h"

namespace kvo {
namespace {

static_assert(sizeof(DEBUG_EVENT) == kDebugEventSize, "the block holds a 32-bit DEBUG_EVENT");

constexpr LONG kStarting = 0;
constexpr LONG kRunning = 1;
constexpr LONG kCreationFailed = 2;
constexpr LONG kEnded = -1;

// An exception that could not be recorded when it arrived because the channel lock was
// held, most likely by a debuggee thread that the platform keeps stopped while the event is
// out. Waiting for the lock then would never end; the copy is recorded on a later pass.
struct PendingRecord {
    bool waiting;
    DEBUG_EVENT event;
};

// Records event in the block under the lock, without waiting for the lock. True when the
// event is dealt with: recorded, or dropped because this process has no channel to write
// into (a missing or closed channel has no mapped block). False when the lock is taken.
bool tryRecord(const DEBUG_EVENT& event) {
    if (!channelOpen()) return true;
    HANDLE mutex = moduleState.channelMutex;
    const DWORD wait = WaitForSingleObject(mutex, 0);
    // A lock whose owner ended without letting go is handed over abandoned, and owned.
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return false;
    DebugChannelBlock& block = *moduleState.channelView;
    memcpy(block.lastDebugEvent, &event, sizeof event);
    block.exceptionCaught = 1; // written with the record, under the same lock
    signalPaused(); // under the lock, so a close on the front-end's thread cannot come between
    ReleaseMutex(mutex);
    return true;
}

void record(PendingRecord& pending, const DEBUG_EVENT& event) {
    if (tryRecord(event)) {
        pending.waiting = false; // the newer record already supersedes an older pending one
        return;
    }
    pending.event = event; // a newer exception replaces a pending one
    pending.waiting = true;
}

// The image file handles that come with these events are the debugger's to close.
void closeImageHandle(const DEBUG_EVENT& event) {
    HANDLE file = nullptr;
    if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT)
        file = event.u.CreateProcessInfo.hFile;
    else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT)
        file = event.u.LoadDll.hFile;
    if (file != nullptr && file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// One message or one event a pass; a pass that finds neither sleeps 10 ms.
void serveEvents() {
    PendingRecord pending;
    pending.waiting = false;
    for (;;) {
        if (pending.waiting && tryRecord(pending.event)) pending.waiting = false;

        MSG message;
        if (PeekMessageA(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) break;
            continue; // any other thread message is dropped
        }

        DEBUG_EVENT event;
        if (!WaitForDebugEvent(&event, 0)) {
            Sleep(10);
            continue;
        }
        const bool own = event.dwProcessId == moduleState.debuggeeProcess.dwProcessId;
        const EventDecision decision =
            decideEvent(own, event.dwDebugEventCode,
                        event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT
                            ? event.u.Exception.ExceptionRecord.ExceptionCode
                            : 0);
        if (decision.record) record(pending, event);
        closeImageHandle(event);
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, decision.continueStatus);
        if (decision.endLoop) break;
    }
    // After the debuggee's exit a thread that died holding the lock has abandoned it, so a
    // pending record can usually still be made; otherwise it is dropped.
    if (pending.waiting) tryRecord(pending.event);
}

void releaseCopy(char* copy) {
    HeapFree(GetProcessHeap(), 0, copy);
}

unsigned __stdcall LauncherThread(void* argument) {
    char* commandLine = static_cast<char*>(argument);
    // The thread's message queue exists from its first look at it: made here, before the
    // status is reported, a quit request posted right after DebugExec returns is kept.
    MSG message;
    PeekMessageA(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE);

    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    memset(&moduleState.debuggeeProcess, 0, sizeof moduleState.debuggeeProcess);
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE,
                        DEBUG_PROCESS | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                        &moduleState.debuggeeProcess)) {
        memset(&moduleState.debuggeeProcess, 0, sizeof moduleState.debuggeeProcess);
        InterlockedExchange(&moduleState.launchStatus, kCreationFailed);
        releaseCopy(commandLine);
        return 0;
    }
    InterlockedExchange(&moduleState.launchStatus, kRunning);
    serveEvents();
    InterlockedExchange(&moduleState.launchStatus, kEnded);
    releaseCopy(commandLine);
    // Ending this thread ends every process it still debugs: the platform's default.
    return 0;
}

} // namespace
} // namespace kvo

using namespace kvo;

extern "C" int32_t KVO_CALL DebugExec(int32_t, const char* commandLine, int32_t, int32_t) {
    if (moduleState.launcherThread != nullptr) return KVO_BAD_ARGUMENT;

    // The library's one heap block; the launcher owns it once the thread has started.
    const size_t size = strlen(commandLine) + 1;
    char* copy = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size));
    if (copy == nullptr) return KVO_NOTHING;
    memcpy(copy, commandLine, size);

    InterlockedExchange(&moduleState.launchStatus, kStarting);
    unsigned threadId = 0;
    HANDLE thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LauncherThread, copy, 0, &threadId));
    if (thread == nullptr) {
        // No status will ever come: nothing to wait for, and the copy is still ours.
        releaseCopy(copy);
        return KVO_NOTHING;
    }
    moduleState.launcherThread = thread;
    moduleState.launcherThreadId = threadId;

    LONG status;
    while ((status = moduleState.launchStatus) == kStarting)
        Sleep(1);
    if (status == kCreationFailed) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        moduleState.launcherThread = nullptr;
        return KVO_NOTHING;
    }
    return KVO_OK; // running, or already ended: either way held until CloseDebugHandle
}

extern "C" int32_t KVO_CALL CloseDebugHandle(int32_t, int32_t, int32_t, int32_t) {
    if (moduleState.launcherThread == nullptr) return KVO_NOTHING;
    if (WaitForSingleObject(moduleState.launcherThread, 0) == WAIT_TIMEOUT) {
        PostThreadMessageA(moduleState.launcherThreadId, WM_QUIT, 0, 0);
        WaitForSingleObject(moduleState.launcherThread, INFINITE);
    }
    // The launcher has ended: its handles of the debuggee are no longer in use.
    CloseHandle(moduleState.launcherThread);
    CloseHandle(moduleState.debuggeeProcess.hThread);
    CloseHandle(moduleState.debuggeeProcess.hProcess);
    moduleState.launcherThread = nullptr;
    return KVO_OK;
}
