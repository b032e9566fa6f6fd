/*
 * kvodebug.h: the public interface of the debugger-support plug-in kvodebug.ovx.
 *
 * One DLL, loaded by two processes: the front-end (the debugger a user drives) and the
 * debuggee (the script runtime). Each process has its own copy of the library's state and
 * calls the exports of its own side; the two meet in a named shared block.
 *
 * Every export takes four 32-bit slots p1..p4, removes them itself (__stdcall) and returns
 * a signed 32-bit result. Slots an export does not use are ignored; the prototypes below
 * name them unusedN. The exports are named in the export table as _Name@16; callers that
 * resolve them with GetProcAddress use KVO_NAME(Name) (or KVO_NAME_Name) and the ...Fn
 * types, or fill a whole KvoExports record from KVO_EXPORT_LIST (end of this file).
 *
 * The library checks no pointer for null and no capacity: the sizes given here are limits
 * the caller respects. It keeps no caller pointer; text is copied.
 */
#ifndef KVODEBUG_H
#define KVODEBUG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version ---------------------------------------------------------------------------
 * The one place the version is written: KVODebugGetVer's constant, the kernel object names
 * of a channel, the DLL's version resource and the build's version all come from these two.
 * The minor number is written with two digits. */
#define KVO_VERSION_MAJOR 2
#define KVO_VERSION_MINOR 20

#define KVO_STRINGIFY_(x) #x
#define KVO_STRINGIFY(x) KVO_STRINGIFY_(x)
#define KVO_VERSION_TEXT KVO_STRINGIFY(KVO_VERSION_MAJOR) "." KVO_STRINGIFY(KVO_VERSION_MINOR)

#if defined(_WIN32)
#define KVO_CALL __stdcall
#else
#define KVO_CALL
#endif

/* ---- Result codes ---------------------------------------------------------------------
 * Five numbers carry every answer; their meaning depends on the export. The general names
 * say what a number means across the library; the names after them say what it means for
 * one export, and each prototype below lists the ones it returns. */
#define KVO_OK 0                /* done */
#define KVO_ALREADY 1           /* already done in this process */
#define KVO_NOTHING (-1)        /* nothing to work on, or the work failed */
#define KVO_BAD_ARGUMENT (-2)   /* an argument out of range, or a call in the wrong state */
#define KVO_MAPPING_FAILED (-3) /* CreateDebugChannel: creating the shared memory failed */
#define KVO_VIEW_FAILED (-4)    /* CreateDebugChannel: mapping the shared memory failed */
#define KVO_VERSION (-(KVO_VERSION_MAJOR * 100 + KVO_VERSION_MINOR)) /* KVODebugGetVer: -220 */

#define KVO_ALREADY_OPEN KVO_ALREADY       /* Create/OpenDebugChannel: a channel is open here */
#define KVO_OPEN_FAILED KVO_ALREADY        /* OpenDebugChannel: the channel could not be opened */
#define KVO_WINDOW_REGISTERED KVO_ALREADY  /* RegisterDebugWindow: one is registered already */
#define KVO_NO_CHANNEL KVO_NOTHING         /* no channel open in this process */
#define KVO_CHANNEL_INACTIVE KVO_NOTHING   /* Break: the channel is closed or not open */
#define KVO_NO_LAUNCHER KVO_NOTHING        /* CloseDebugHandle: no launcher is held */
#define KVO_LAUNCH_FAILED KVO_NOTHING      /* DebugExec: the debuggee could not be created */
#define KVO_ENCODE_FAILED KVO_NOTHING      /* DBEncode: the rewriting failed */
#define KVO_NAME_IN_USE KVO_BAD_ARGUMENT   /* CreateDebugChannel: the name is taken or unusable */
#define KVO_BAD_SLOT KVO_BAD_ARGUMENT      /* breakpoints: a slot outside 0..255 */
#define KVO_NOT_PAUSED KVO_BAD_ARGUMENT    /* ResumeApp, StepInApp: the debuggee is not paused */
#define KVO_LAUNCHER_BUSY KVO_BAD_ARGUMENT /* DebugExec: a launcher is held already */
#define KVO_NO_EXCEPTION KVO_BAD_ARGUMENT  /* GetExceptionInfo: nothing is recorded */
#define KVO_TOO_LONG KVO_BAD_ARGUMENT      /* DBOutDir, DBCommonDir, DBEncode: text too long */
#define KVO_NO_OUTPUT_DIR KVO_BAD_ARGUMENT /* DBEncode: no output directory is set */

/* ---- Limits --------------------------------------------------------------------------- */
#define KVO_CHANNEL_NAME_MAX 228        /* bytes of a channel name, NUL not counted */
#define KVO_CHANNEL_NAME_BUFFER 12      /* GenerateChannelName's output buffer */
#define KVO_DIRECTORY_MAX 263           /* DBOutDir, DBCommonDir, DBEncode's script path */
#define KVO_FILE_LIST_BUFFER 4096       /* DBEncode's output buffer */
#define KVO_BREAKPOINT_SLOTS 256        /* slots 0..255 */
#define KVO_EXCEPTION_NAME_BUFFER 18    /* GetExceptionInfo's name buffer */
#define KVO_EXCEPTION_ADDRESS_BUFFER 11 /* GetExceptionInfo's address buffer */

/* A window procedure that the pause loop dispatches may report lines that pause again,
 * inside the pause. Such pauses nest at most this deep (the outermost counts as 1);
 * beyond it Debug records the line but does not pause, and Break returns KVO_OK at once,
 * so a timer that keeps hitting a breakpoint cannot exhaust the script thread's stack. A
 * pause request left pending there is taken at the first line that may pause. */
#define KVO_PAUSE_DEPTH_MAX 4

/* ---- Kernel objects of a channel ------------------------------------------------------
 * A channel named NAME is a mutex and a shared memory object whose names are these
 * prefixes followed by NAME, unchanged. A host may test that a channel exists before it
 * calls OpenDebugChannel (whose failure shows a message box that waits for a user) by
 * opening the mutex itself: OpenMutexA(SYNCHRONIZE, FALSE, KVO_MUTEX_NAME_PREFIX NAME). */
#define KVO_MUTEX_NAME_PREFIX "kvodebug_ovx_v" KVO_VERSION_TEXT "_<MUTEX>-"
#define KVO_MAPPING_NAME_PREFIX "kvodebug_ovx_v" KVO_VERSION_TEXT "_<SHMEM>-"

/* ---- Wake-up events of a channel ------------------------------------------------------
 * Beside the mutex and the shared memory, a channel named NAME has two auto-reset events,
 * named by these prefixes followed by NAME, unchanged. They only say "look now": the state
 * in the block (GetCurrentLine, the resume flag) stays the whole truth, and a peer that
 * never touches the events works as before, by polling. CreateDebugChannel creates both,
 * OpenDebugChannel opens both, CloseDebugChannel closes this process's handles. If an
 * event cannot be created or opened, that side simply polls.
 *
 * RESUME: set by the front-end's ResumeApp and StepInApp after they have let the debuggee
 *   go, and by CloseDebugChannel on either side. The debuggee's pause loop waits on it
 *   (and on its thread's messages), looking at the resume flag at least every 10 ms.
 * PAUSED: set by the debuggee when a pause begins (once the state reads paused), by
 *   CloseDebugChannel on either side, and by the front-end's launcher once it has recorded
 *   an exception of the debuggee (state 3). ResumeApp and StepInApp reset it before they
 *   let the debuggee go, so after either call it reports a later stop only. A front-end
 *   waits on it, from one thread (each set wakes one waiter), instead of polling:
 *     h = OpenEventA(SYNCHRONIZE, FALSE, KVO_PAUSED_EVENT_NAME_PREFIX NAME);
 *     loop: GetCurrentLine; while the state reads running, wait on h and on the debuggee's
 *     process handle with a timeout (a debuggee that dies sets nothing), then read again.
 * Each name is at most 28 + 228 = 256 characters. */
#define KVO_RESUME_EVENT_NAME_PREFIX "kvodebug_ovx_v" KVO_VERSION_TEXT "_<RESUME>-"
#define KVO_PAUSED_EVENT_NAME_PREFIX "kvodebug_ovx_v" KVO_VERSION_TEXT "_<PAUSED>-"
#define KVO_EVENT_NAME_BUFFER 257 /* the longest event name and its NUL */

/* ---- Records -------------------------------------------------------------------------- */

/* GetCurrentLine's answer. */
typedef struct KvoLineStatus {
    int32_t state; /* KVO_STATE_... */
    int32_t file;  /* file index of the last reported line, -1 before the first */
    int32_t line;  /* line index of that line, -1 before the first */
} KvoLineStatus;

#define KVO_STATE_RUNNING 0
#define KVO_STATE_PAUSED 1
#define KVO_STATE_CLOSED 2    /* the debuggee has closed its side */
#define KVO_STATE_EXCEPTION 3 /* an exception of the debuggee has been recorded */

/* One breakpoint slot, as GetBreakPoint copies it. */
typedef struct KvoBreakPointSlot {
    int32_t enabled; /* non-zero: in force; 0: free */
    int32_t file;
    int32_t line;
} KvoBreakPointSlot;

/* ---- Exports --------------------------------------------------------------------------
 * Ordinals 1..24 follow the byte order of the decorated names. Checks come in a fixed
 * order: first the channel, then the arguments. Records that an export fills are set to -1
 * first, so a caller finds -1 there on every failure. */

/* 1. Debuggee: pause the script here until resumed, pumping the thread's messages (keys
 *    dropped, clicks only for the debug window and its direct children).
 *    KVO_OK after the pause; KVO_CHANNEL_INACTIVE: the channel is closed, or not open here. */
int32_t KVO_CALL Break(int32_t unused1, int32_t unused2, int32_t unused3, int32_t unused4);
/* 2. Front-end: ask the debuggee to pause at its next reported line, whatever its state.
 *    KVO_OK; KVO_NO_CHANNEL. */
int32_t KVO_CALL BreakApp(int32_t unused1, int32_t unused2, int32_t unused3, int32_t unused4);
/* 3. Front-end: free all 256 breakpoint slots (their positions stay readable).
 *    KVO_OK; KVO_NO_CHANNEL. */
int32_t KVO_CALL ClearBreakPoint(int32_t unused1, int32_t unused2, int32_t unused3,
                                 int32_t unused4);
/* 4. Either side: close this process's side of the channel; the block turns inactive for
 *    both sides. KVO_OK; KVO_NO_CHANNEL. */
int32_t KVO_CALL CloseDebugChannel(int32_t unused1, int32_t unused2, int32_t unused3,
                                   int32_t unused4);
/* 5. Front-end: end the launcher (and with it a debuggee still running) and close its
 *    handles. Call it before CloseDebugChannel and before unloading the library (a library
 *    unloaded first stays loaded until the launcher ends with the debuggee).
 *    KVO_OK; KVO_NO_LAUNCHER. */
int32_t KVO_CALL CloseDebugHandle(int32_t unused1, int32_t unused2, int32_t unused3,
                                  int32_t unused4);
/* 6. Front-end: create and initialise the channel (a name of at most 228 bytes).
 *    KVO_OK; KVO_ALREADY_OPEN; KVO_NAME_IN_USE: a channel of that name exists, the name is
 *    too long, or the lock could not be made; KVO_MAPPING_FAILED; KVO_VIEW_FAILED. */
int32_t KVO_CALL CreateDebugChannel(int32_t unused1, const char* channelName, int32_t unused3,
                                    int32_t unused4);
/* 7. Front-end: set the common directory in which includes are looked for (at most 263
 *    characters; empty: none). KVO_OK; KVO_TOO_LONG: the old setting is kept. */
int32_t KVO_CALL DBCommonDir(int32_t unused1, const char* directory, int32_t unused3,
                             int32_t unused4);
/* 8. Front-end: instrument a main script and its includes; the file list (at most 4096
 *    bytes) only on success, an empty text otherwise. KVO_OK; KVO_ENCODE_FAILED: a file
 *    could not be read or written, includes nest 8 deep, or an output would be one of the
 *    run's sources (the output directory holds it; checked by file identity, so spelling
 *    does not matter). Before the first output is created the run reads the whole include
 *    tree once, so this holds also for a file that an include line reads only later. Each
 *    source must still be, as the run opens it, the file found in its place then, with the
 *    size and last-write time it had then; otherwise the run fails before that file's
 *    outputs are created (the tree changed during the run, a file was saved in place, or an
 *    output created by the run stands where an include was found under the common
 *    directory). So no source is truncated or overwritten, unless the tree changes in a way
 *    these do not show: a save that keeps a file's size and write time, or one made after
 *    the run has opened that file;
 *    KVO_NO_OUTPUT_DIR;
 *    KVO_TOO_LONG: a script path that does not fit 263 characters (alone, or after the
 *    current directory), or a current directory longer than 260 characters, which could
 *    not be restored after the run (nothing is changed).
 *    A script or include name that reaches a device (CON, PRN, AUX, NUL, COM1..9, LPT1..9,
 *    CONIN$, CONOUT$, with any extension or directory, or a \\.\ or \\?\ path other than a
 *    drive's, \\?\C:\..., or a network one, \\?\UNC\...) counts as a file that cannot be
 *    opened: the run fails as for a missing include. Network paths (\\server\share\...) are
 *    files like any other. */
int32_t KVO_CALL DBEncode(char* fileList, const char* scriptPath, int32_t unused3, int32_t unused4);
/* 9. Front-end: set the output directory (at most 263 characters).
 *    KVO_OK; KVO_TOO_LONG: the old setting is kept. */
int32_t KVO_CALL DBOutDir(int32_t unused1, const char* directory, int32_t unused3, int32_t unused4);
/* 10. Debuggee: report the line about to run (the _d F,L statement); pauses there when a
 *     pause is requested or an enabled slot names file:line. Always KVO_OK. */
int32_t KVO_CALL Debug(int32_t file, int32_t line, int32_t unused3, int32_t unused4);
/* 11. Front-end: start the debuggee's command line under the debugger; returns once it is
 *     known whether the process could be created. Create the channel first.
 *     KVO_OK; KVO_LAUNCH_FAILED; KVO_LAUNCHER_BUSY: call CloseDebugHandle first. */
int32_t KVO_CALL DebugExec(int32_t unused1, const char* commandLine, int32_t unused3,
                           int32_t unused4);
/* 12. Front-end: free one slot (its position stays readable).
 *     KVO_OK; KVO_NO_CHANNEL; KVO_BAD_SLOT. */
int32_t KVO_CALL DeleteBreakPoint(int32_t slot, int32_t unused2, int32_t unused3, int32_t unused4);
/* 13. Front-end: the lowest slot in force at file:line, or (a negative index) the lowest
 *     free slot; *slot is -1 when none is found, which is still KVO_OK. KVO_OK; KVO_NO_CHANNEL. */
int32_t KVO_CALL FindBreakPoint(int32_t* slot, int32_t file, int32_t line, int32_t unused4);
/* 14. Either side: a channel name from the tick count, into 12 bytes. Always KVO_OK. */
int32_t KVO_CALL GenerateChannelName(char* channelName, int32_t unused2, int32_t unused3,
                                     int32_t unused4);
/* 15. Front-end: copy one slot. KVO_OK; KVO_NO_CHANNEL; KVO_BAD_SLOT. */
int32_t KVO_CALL GetBreakPoint(KvoBreakPointSlot* copy, int32_t slot, int32_t unused3,
                               int32_t unused4);
/* 16. Front-end: the debuggee's state and position. KVO_OK; KVO_NO_CHANNEL. */
int32_t KVO_CALL GetCurrentLine(KvoLineStatus* status, int32_t unused2, int32_t unused3,
                                int32_t unused4);
/* 17. Front-end: name (18 bytes) and address text (11 bytes) of the recorded exception.
 *     KVO_OK; KVO_NO_CHANNEL; KVO_NO_EXCEPTION. Neither buffer is written on failure. */
int32_t KVO_CALL GetExceptionInfo(char* name, int32_t unused2, int32_t unused3, char* address);
/* 18. Either side: GetSysColor(index) into *colour, as the platform answers. Always KVO_OK. */
int32_t KVO_CALL GetSystemColor(int32_t* colour, int32_t index, int32_t unused3, int32_t unused4);
/* 19. Either side: the version constant, KVO_VERSION (-220). */
int32_t KVO_CALL KVODebugGetVer(int32_t unused1, int32_t unused2, int32_t unused3, int32_t unused4);
/* 20. Debuggee: open the channel the front-end created. KVO_OK; KVO_ALREADY_OPEN;
 *     KVO_OPEN_FAILED, after a message box that waits for the user. */
int32_t KVO_CALL OpenDebugChannel(int32_t unused1, const char* channelName, int32_t unused3,
                                  int32_t unused4);
/* 21. Debuggee: register the debug window; the handle is the 32-bit word at byte offset 52
 *     of the host's window record. KVO_OK (a null handle registers nothing);
 *     KVO_WINDOW_REGISTERED: the first window stays. */
int32_t KVO_CALL RegisterDebugWindow(const void* windowRecord, int32_t unused2, int32_t unused3,
                                     int32_t unused4);
/* 22. Front-end: let a paused debuggee go on. KVO_OK; KVO_NO_CHANNEL; KVO_NOT_PAUSED. */
int32_t KVO_CALL ResumeApp(int32_t unused1, int32_t unused2, int32_t unused3, int32_t unused4);
/* 23. Front-end: put file:line in a slot (a negative index frees it instead).
 *     KVO_OK; KVO_NO_CHANNEL; KVO_BAD_SLOT. */
int32_t KVO_CALL SetBreakPoint(int32_t slot, int32_t file, int32_t line, int32_t unused4);
/* 24. Front-end: let a paused debuggee run one line and pause again.
 *     KVO_OK; KVO_NO_CHANNEL; KVO_NOT_PAUSED. */
int32_t KVO_CALL StepInApp(int32_t unused1, int32_t unused2, int32_t unused3, int32_t unused4);

/* The byte offset of the window handle in the host's window record. */
#define KVO_WINDOW_RECORD_HANDLE_OFFSET 52

/* ---- For GetProcAddress callers ------------------------------------------------------- */
typedef int32_t(KVO_CALL* KvoSlotsFn)(int32_t, int32_t, int32_t, int32_t);
typedef int32_t(KVO_CALL* KvoTextInFn)(int32_t, const char*, int32_t, int32_t);
typedef int32_t(KVO_CALL* KvoDebugFn)(int32_t, int32_t, int32_t, int32_t);
typedef int32_t(KVO_CALL* KvoDBEncodeFn)(char*, const char*, int32_t, int32_t);
typedef int32_t(KVO_CALL* KvoFindBreakPointFn)(int32_t*, int32_t, int32_t, int32_t);
typedef int32_t(KVO_CALL* KvoGenerateChannelNameFn)(char*, int32_t, int32_t, int32_t);
typedef int32_t(KVO_CALL* KvoGetBreakPointFn)(KvoBreakPointSlot*, int32_t, int32_t, int32_t);
typedef int32_t(KVO_CALL* KvoGetCurrentLineFn)(KvoLineStatus*, int32_t, int32_t, int32_t);
typedef int32_t(KVO_CALL* KvoGetExceptionInfoFn)(char*, int32_t, int32_t, char*);
typedef int32_t(KVO_CALL* KvoGetSystemColorFn)(int32_t*, int32_t, int32_t, int32_t);
typedef int32_t(KVO_CALL* KvoRegisterDebugWindowFn)(const void*, int32_t, int32_t, int32_t);
typedef int32_t(KVO_CALL* KvoSetBreakPointFn)(int32_t, int32_t, int32_t, int32_t);

/* Every export, once: X(name, type of its pointer). The decorated names, the KvoExports
 * record of typed pointers and the loaders built on it (tools/common/win32/plugin_loader.h)
 * all come from this list. */
#define KVO_EXPORT_LIST(X)                                                                         \
    X(Break, KvoSlotsFn)                                                                           \
    X(BreakApp, KvoSlotsFn)                                                                        \
    X(ClearBreakPoint, KvoSlotsFn)                                                                 \
    X(CloseDebugChannel, KvoSlotsFn)                                                               \
    X(CloseDebugHandle, KvoSlotsFn)                                                                \
    X(CreateDebugChannel, KvoTextInFn)                                                             \
    X(DBCommonDir, KvoTextInFn)                                                                    \
    X(DBEncode, KvoDBEncodeFn)                                                                     \
    X(DBOutDir, KvoTextInFn)                                                                       \
    X(Debug, KvoDebugFn)                                                                           \
    X(DebugExec, KvoTextInFn)                                                                      \
    X(DeleteBreakPoint, KvoSlotsFn)                                                                \
    X(FindBreakPoint, KvoFindBreakPointFn)                                                         \
    X(GenerateChannelName, KvoGenerateChannelNameFn)                                               \
    X(GetBreakPoint, KvoGetBreakPointFn)                                                           \
    X(GetCurrentLine, KvoGetCurrentLineFn)                                                         \
    X(GetExceptionInfo, KvoGetExceptionInfoFn)                                                     \
    X(GetSystemColor, KvoGetSystemColorFn)                                                         \
    X(KVODebugGetVer, KvoSlotsFn)                                                                  \
    X(OpenDebugChannel, KvoTextInFn)                                                               \
    X(RegisterDebugWindow, KvoRegisterDebugWindowFn)                                               \
    X(ResumeApp, KvoSlotsFn)                                                                       \
    X(SetBreakPoint, KvoSetBreakPointFn)                                                           \
    X(StepInApp, KvoSlotsFn)

/* The name under which GetProcAddress finds an export: KVO_NAME(Debug) is "_Debug@16". */
#define KVO_NAME(export) "_" #export "@16"

/* The same names under the macros of earlier releases: GetProcAddress(m, KVO_NAME_Debug). */
#define KVO_NAME_Break KVO_NAME(Break)
#define KVO_NAME_BreakApp KVO_NAME(BreakApp)
#define KVO_NAME_ClearBreakPoint KVO_NAME(ClearBreakPoint)
#define KVO_NAME_CloseDebugChannel KVO_NAME(CloseDebugChannel)
#define KVO_NAME_CloseDebugHandle KVO_NAME(CloseDebugHandle)
#define KVO_NAME_CreateDebugChannel KVO_NAME(CreateDebugChannel)
#define KVO_NAME_DBCommonDir KVO_NAME(DBCommonDir)
#define KVO_NAME_DBEncode KVO_NAME(DBEncode)
#define KVO_NAME_DBOutDir KVO_NAME(DBOutDir)
#define KVO_NAME_Debug KVO_NAME(Debug)
#define KVO_NAME_DebugExec KVO_NAME(DebugExec)
#define KVO_NAME_DeleteBreakPoint KVO_NAME(DeleteBreakPoint)
#define KVO_NAME_FindBreakPoint KVO_NAME(FindBreakPoint)
#define KVO_NAME_GenerateChannelName KVO_NAME(GenerateChannelName)
#define KVO_NAME_GetBreakPoint KVO_NAME(GetBreakPoint)
#define KVO_NAME_GetCurrentLine KVO_NAME(GetCurrentLine)
#define KVO_NAME_GetExceptionInfo KVO_NAME(GetExceptionInfo)
#define KVO_NAME_GetSystemColor KVO_NAME(GetSystemColor)
#define KVO_NAME_KVODebugGetVer KVO_NAME(KVODebugGetVer)
#define KVO_NAME_OpenDebugChannel KVO_NAME(OpenDebugChannel)
#define KVO_NAME_RegisterDebugWindow KVO_NAME(RegisterDebugWindow)
#define KVO_NAME_ResumeApp KVO_NAME(ResumeApp)
#define KVO_NAME_SetBreakPoint KVO_NAME(SetBreakPoint)
#define KVO_NAME_StepInApp KVO_NAME(StepInApp)

/* All 24 exports as typed pointers, for a caller that resolves them at run time. */
typedef struct KvoExports {
#define KVO_EXPORT_MEMBER(name, type) type name;
    KVO_EXPORT_LIST(KVO_EXPORT_MEMBER)
#undef KVO_EXPORT_MEMBER
} KvoExports;

#ifdef __cplusplus
}
#endif

#endif /* KVODEBUG_H */
