// The launcher: DebugExec starts a thread that creates the debuggee as a debugged process
// and serves its debug events until the debuggee ends or CloseDebugHandle asks it to quit.
// Exceptions of the debuggee's own process are recorded in the front-end's channel block
// before the event is continued, so the block holds them before the faulting thread runs on.
#include <string.h>
#include <windows.h>

#include "common/fault_point.h"
#include "boundary/module_state.h"
#include "channel/channel_block.h"
#include "channel/event_record.h"
#include "channel/win32/channel_events.h"
#include "channel/win32/channel_lock.h"
#include "channel/win32/channel_state.h"
#include "kvodebug.h"
#include "launcher/event_decision.h"

namespace kvo {
namespace {

static_assert(sizeof(DEBUG_EVENT) == kDebugEventSize, "the block holds a 32-bit DEBUG_EVENT");
// The event decision is platform-free and writes these values out itself.
static_assert(kExceptionDebugEvent == EXCEPTION_DEBUG_EVENT, "exception event code");
static_assert(kExitProcessDebugEvent == EXIT_PROCESS_DEBUG_EVENT, "process exit event code");
static_assert(kExceptionBreakpoint == EXCEPTION_BREAKPOINT, "breakpoint exception code");
static_assert(kContinueHandled == DBG_CONTINUE, "continue status: handled");
static_assert(kContinueNotHandled == static_cast<uint32_t>(DBG_EXCEPTION_NOT_HANDLED),
              "continue status: not handled");

constexpr LONG kStarting = 0;
constexpr LONG kRunning = 1;
constexpr LONG kCreationFailed = 2;
constexpr LONG kEnded = -1;

// How long the launcher waits for a held lock while an event is out. The usual holder is the
// front-end's own poll, done in microseconds; a debuggee thread that the platform keeps
// stopped would hold it for ever, so the wait is bounded and the record deferred after it.
constexpr DWORD kEventLockWaitMs = 30;
// After the debuggee's exit no thread of it is left to hold the lock (a mutex its process
// held is handed over as abandoned), so every holder lets go on its own within microseconds.
// The bound is generous; it only keeps a holder that never lets go (a process that is stuck
// with it) from holding up CloseDebugHandle. The test copy waits without end, so that a test
// sees where this wait is made. After a quit request the debuggee is still attached, and its
// threads may be stopped by an event that the launcher will never fetch, one of them holding
// the lock: there the launcher waits no longer than while an event is out.
constexpr DWORD kAfterExitLockWaitMs = kFaultPointsLive ? INFINITE : 10000;

// One exception to record, and the channel it belongs to: the channel open when it arrived.
// A record that could not be made at once is kept and tried again on later passes.
struct PendingRecord {
    bool waiting;
    uint32_t generation;
    DEBUG_EVENT event;
};

// The mutex of the channel the record belongs to, as a handle of the launcher's own (a close
// on the caller's thread cannot take it away during the wait); null when that channel is no
// longer this process's open channel.
HANDLE duplicateChannelMutex(uint32_t generation) {
    ChannelStateGuard guard;
    if (!channelOpen() || channelState.generation != generation) return nullptr;
    HANDLE process = GetCurrentProcess();
    HANDLE own = nullptr;
    if (!DuplicateHandle(process, channelState.mutex, process, &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return nullptr;
    return own;
}

// Records the event in the block of its channel under the channel lock, waiting for the lock
// at most waitMs. True when the record is dealt with: made, or dropped because its channel
// is not open (never was, or has been closed since; a channel opened later is another one,
// and a missing channel has no block). False when the lock stayed taken.
bool tryRecord(const PendingRecord& record, DWORD waitMs) {
    reachFaultPoint(kRecordAttempt);
    HANDLE mutex = duplicateChannelMutex(record.generation);
    if (mutex == nullptr) return true;
    bool done = true;
    {
        TryChannelLock lock(mutex, 0);
        if (!lock.held() && waitMs != 0) {
            reachFaultPoint(kRecordLockContended);
            lock.retry(waitMs);
        }
        if (!lock.held()) {
            done = false;
        } else {
            // Looked at again under the lock: a close clears "open" inside its locked section.
            ChannelStateGuard guard;
            if (channelOpen() && channelState.generation == record.generation) {
                recordDebugEvent(openBlock(), &record.event);
                // Under the lock, so a close on the front-end's thread cannot come between.
                signalPaused();
            }
        }
    }
    CloseHandle(mutex);
    return done;
}

uint32_t currentGeneration() {
    ChannelStateGuard guard;
    return channelState.generation;
}

void record(PendingRecord& pending, const DEBUG_EVENT& event) {
    // A newer exception replaces a pending one, whether or not it can be recorded now.
    pending.event = event;
    pending.generation = currentGeneration();
    pending.waiting = !tryRecord(pending, kEventLockWaitMs);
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

enum class LoopEnd { DebuggeeExited, QuitRequested };

// One message or one event a pass; a pass that finds no message waits for the next event,
// 10 ms at most, so that an event is served as it comes (a debuggee's start is some twenty
// of them in a row) and a quit request, a thread message, is seen within 10 ms. Ends with
// the debuggee's exit or a quit request.
LoopEnd serveEvents(PendingRecord& pending) {
    for (;;) {
        if (pending.waiting && tryRecord(pending, 0)) pending.waiting = false;

        MSG message;
        if (PeekMessageA(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return LoopEnd::QuitRequested;
            continue; // any other thread message is dropped
        }

        DEBUG_EVENT event;
        if (!WaitForDebugEvent(&event, 10)) continue;
        const bool own = event.dwProcessId == moduleState.debuggeeProcess.dwProcessId;
        const EventDecision decision =
            decideEvent(own, event.dwDebugEventCode,
                        event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT
                            ? event.u.Exception.ExceptionRecord.ExceptionCode
                            : 0);
        if (decision.record) record(pending, event);
        closeImageHandle(event);
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, decision.continueStatus);
        if (decision.endLoop) return LoopEnd::DebuggeeExited;
    }
}

void releaseCopy(char* copy) {
    HeapFree(GetProcessHeap(), 0, copy);
}

// Leaves the launcher thread. The thread holds a reference to this library that DebugExec
// took for it, so a front-end that unloads the library while the launcher runs does not pull
// the code from under it; the library goes only once the thread is out of it.
[[noreturn]] void leaveLauncher(char* commandLine) {
    releaseCopy(commandLine);
    FreeLibraryAndExitThread(moduleState.launcherModule, 0);
}

DWORD WINAPI LauncherThread(void* argument) {
    char* commandLine = static_cast<char*>(argument);
    reachFaultPoint(kLauncherStarted);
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
        leaveLauncher(commandLine);
    }
    InterlockedExchange(&moduleState.launchStatus, kRunning);
    PendingRecord pending;
    pending.waiting = false;
    const LoopEnd end = serveEvents(pending);
    reachFaultPoint(kLauncherLoopEnded);
    // A record still pending waits for the lock now: dropping it when a front-end poll holds
    // the lock at this moment would lose a debuggee's fatal exception. After a quit request
    // the front-end is ending the session, and the record is dropped if the lock stays held.
    if (pending.waiting)
        tryRecord(pending,
                  end == LoopEnd::DebuggeeExited ? kAfterExitLockWaitMs : kEventLockWaitMs);
    InterlockedExchange(&moduleState.launchStatus, kEnded);
    // Ending this thread ends every process it still debugs: the platform's default.
    leaveLauncher(commandLine);
}

// Forgets a launcher thread that has ended, with whatever it left of a debuggee.
void dropEndedLauncher() {
    CloseHandle(moduleState.launcherThread);
    if (moduleState.debuggeeProcess.hThread != nullptr)
        CloseHandle(moduleState.debuggeeProcess.hThread);
    if (moduleState.debuggeeProcess.hProcess != nullptr)
        CloseHandle(moduleState.debuggeeProcess.hProcess);
    moduleState.launcherThread = nullptr;
}

} // namespace
} // namespace kvo

using namespace kvo;

extern "C" int32_t KVO_CALL DebugExec(int32_t, const char* commandLine, int32_t, int32_t) {
    if (moduleState.launcherThread != nullptr) return KVO_BAD_ARGUMENT;

    // The launcher's reference to this library, handed to the thread once it has started.
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCSTR>(&LauncherThread), &self))
        return KVO_NOTHING;
    // The library's one heap block; the launcher owns it once the thread has started.
    const size_t size = strlen(commandLine) + 1;
    char* copy = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size));
    if (copy == nullptr) {
        FreeLibrary(self);
        return KVO_NOTHING;
    }
    memcpy(copy, commandLine, size);

    InterlockedExchange(&moduleState.launchStatus, kStarting);
    // Cleared here as well as by the launcher: one that ends before it gets there leaves no
    // handles of an earlier debuggee to be closed twice.
    memset(&moduleState.debuggeeProcess, 0, sizeof moduleState.debuggeeProcess);
    moduleState.launcherModule = self;
    // Started without the C runtime's thread start: the thread leaves through
    // FreeLibraryAndExitThread, and it uses nothing of the runtime's per-thread state.
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, LauncherThread, copy, 0, &threadId);
    if (thread == nullptr) {
        // No status will ever come: nothing to wait for, and the copy is still ours.
        releaseCopy(copy);
        FreeLibrary(self);
        return KVO_NOTHING;
    }
    moduleState.launcherThread = thread;
    moduleState.launcherThreadId = threadId;

    // Waiting on the thread as well: a launcher that ended without a status (killed, or
    // failed before it could say) would otherwise be waited for without end.
    LONG status;
    while ((status = moduleState.launchStatus) == kStarting) {
        if (WaitForSingleObject(thread, 1) != WAIT_OBJECT_0) continue;
        status = moduleState.launchStatus; // it may have written one just before it ended
        if (status == kStarting) status = kCreationFailed;
        break;
    }
    if (status == kCreationFailed) {
        WaitForSingleObject(thread, INFINITE);
        dropEndedLauncher();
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
    dropEndedLauncher();
    return KVO_OK;
}
