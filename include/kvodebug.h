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
 * resolve them with GetProcAddress use the KVO_NAME_... strings and the ...Fn types.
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

#if defined(_WIN32)
#define KVO_CALL __stdcall
#else
#define KVO_CALL
#endif

/* ---- Result codes --------------------------------------------------------------------- */
#define KVO_OK 0                /* done */
#define KVO_ALREADY 1           /* already done in this process; OpenDebugChannel: failed */
#define KVO_NOTHING (-1)        /* nothing to work on, or the work failed */
#define KVO_BAD_ARGUMENT (-2)   /* an argument out of range, or a call in the wrong state */
#define KVO_MAPPING_FAILED (-3) /* CreateDebugChannel: creating the shared memory failed */
#define KVO_VIEW_FAILED (-4)    /* CreateDebugChannel: mapping the shared memory failed */
#define KVO_VERSION (-220)      /* KVODebugGetVer: the version constant */

/* ---- Limits --------------------------------------------------------------------------- */
#define KVO_CHANNEL_NAME_MAX 228        /* bytes of a channel name, NUL not counted */
#define KVO_CHANNEL_NAME_BUFFER 12      /* GenerateChannelName's output buffer */
#define KVO_DIRECTORY_MAX 263           /* DBOutDir, DBCommonDir, DBEncode's script path */
#define KVO_FILE_LIST_BUFFER 4096       /* DBEncode's output buffer */
#define KVO_BREAKPOINT_SLOTS 256        /* slots 0..255 */
#define KVO_EXCEPTION_NAME_BUFFER 18    /* GetExceptionInfo's name buffer */
#define KVO_EXCEPTION_ADDRESS_BUFFER 11 /* GetExceptionInfo's address buffer */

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

/* ---- Exports -------------------------------------------------------------------------- */
/* Ordinals 1..24 follow the byte order of the decorated names. */

/* 1. Debuggee: pause the script here until resumed, pumping the thread's messages (keys
 *    dropped, clicks only for the debug window and its direct children). 0 after a pause;
 *    -1 channel inactive, or not open in this process. */
int32_t KVO_CALL Break(int32_t unused1, int32_t unused2, int32_t unused3, int32_t unused4);
/* 2. Front-end: ask the debuggee to pause at its next reported line. 0; -1 no channel. */
int32_t KVO_CALL BreakApp(int32_t unused1, int32_t unused2, int32_t unused3, int32_t unused4);
/* 3. Front-end: free all 256 breakpoint slots. 0; -1 no channel. */
int32_t KVO_CALL ClearBreakPoint(int32_t unused1, int32_t unused2, int32_t unused3,
                                 int32_t unused4);
/* 4. Either side: close this process's side of the channel. 0; -1 none open. */
int32_t KVO_CALL CloseDebugChannel(int32_t unused1, int32_t unused2, int32_t unused3,
                                   int32_t unused4);
/* 5. Front-end: end the launcher (and a running debuggee) and close its handles. 0; -1. */
int32_t KVO_CALL CloseDebugHandle(int32_t unused1, int32_t unused2, int32_t unused3,
                                  int32_t unused4);
/* 6. Front-end: create and initialise the channel. 0; 1; -2 name in use; -3; -4. */
int32_t KVO_CALL CreateDebugChannel(int32_t unused1, const char* channelName, int32_t unused3,
                                    int32_t unused4);
/* 7. Front-end: set the common directory in which includes are looked for. 0; -2 too long. */
int32_t KVO_CALL DBCommonDir(int32_t unused1, const char* directory, int32_t unused3,
                             int32_t unused4);
/* 8. Front-end: instrument a main script and its includes; the file list (at most 4096
 *    bytes) only on success, an empty text otherwise. 0; -1 failed; -2 no output dir, or a
 *    script path that does not fit 263 characters (alone, or after the current directory). */
int32_t KVO_CALL DBEncode(char* fileList, const char* scriptPath, int32_t unused3, int32_t unused4);
/* 9. Front-end: set the output directory. 0; -2 too long. */
int32_t KVO_CALL DBOutDir(int32_t unused1, const char* directory, int32_t unused3, int32_t unused4);
/* 10. Debuggee: report the line about to run (the _d F,L statement); pauses there when a
 *     pause is requested or an enabled slot names file:line. Always 0. */
int32_t KVO_CALL Debug(int32_t file, int32_t line, int32_t unused3, int32_t unused4);
/* 11. Front-end: start the debuggee's command line under the debugger. 0; -1; -2 held. */
int32_t KVO_CALL DebugExec(int32_t unused1, const char* commandLine, int32_t unused3,
                           int32_t unused4);
/* 12. Front-end: free one slot. 0; -1 no channel; -2 slot out of range. */
int32_t KVO_CALL DeleteBreakPoint(int32_t slot, int32_t unused2, int32_t unused3, int32_t unused4);
/* 13. Front-end: the slot holding file:line, or (a negative index) the first free slot.
 *     *slot is -1 when none is found. 0; -1 no channel. */
int32_t KVO_CALL FindBreakPoint(int32_t* slot, int32_t file, int32_t line, int32_t unused4);
/* 14. Either side: a fresh channel name from the tick count, into 12 bytes. Always 0. */
int32_t KVO_CALL GenerateChannelName(char* channelName, int32_t unused2, int32_t unused3,
                                     int32_t unused4);
/* 15. Front-end: copy one slot. 0; -1 no channel; -2 slot out of range. */
int32_t KVO_CALL GetBreakPoint(KvoBreakPointSlot* copy, int32_t slot, int32_t unused3,
                               int32_t unused4);
/* 16. Front-end: the debuggee's state and position. 0; -1 no channel. */
int32_t KVO_CALL GetCurrentLine(KvoLineStatus* status, int32_t unused2, int32_t unused3,
                                int32_t unused4);
/* 17. Front-end: name (18 bytes) and address text (11 bytes) of the recorded exception.
 *     0; -1 no channel; -2 nothing recorded. */
int32_t KVO_CALL GetExceptionInfo(char* name, int32_t unused2, int32_t unused3, char* address);
/* 18. Either side: GetSysColor(index) into *colour. Always 0. */
int32_t KVO_CALL GetSystemColor(int32_t* colour, int32_t index, int32_t unused3, int32_t unused4);
/* 19. Either side: the version constant, -220. */
int32_t KVO_CALL KVODebugGetVer(int32_t unused1, int32_t unused2, int32_t unused3, int32_t unused4);
/* 20. Debuggee: open the channel the front-end created. 0; 1 already open or failed (a
 *     message box tells the user). */
int32_t KVO_CALL OpenDebugChannel(int32_t unused1, const char* channelName, int32_t unused3,
                                  int32_t unused4);
/* 21. Debuggee: register the debug window; the handle is the 32-bit word at byte offset 52
 *     of the host's window record. 0; 1 one is registered already. */
int32_t KVO_CALL RegisterDebugWindow(const void* windowRecord, int32_t unused2, int32_t unused3,
                                     int32_t unused4);
/* 22. Front-end: let a paused debuggee go on. 0; -1 no channel; -2 not paused. */
int32_t KVO_CALL ResumeApp(int32_t unused1, int32_t unused2, int32_t unused3, int32_t unused4);
/* 23. Front-end: put file:line in a slot (a negative index frees it). 0; -1; -2. */
int32_t KVO_CALL SetBreakPoint(int32_t slot, int32_t file, int32_t line, int32_t unused4);
/* 24. Front-end: let a paused debuggee run one line and pause again. 0; -1; -2. */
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

/* Which type fits which export:
 *   KvoSlotsFn: Break, BreakApp, ClearBreakPoint, CloseDebugChannel, CloseDebugHandle,
 *               DeleteBreakPoint, KVODebugGetVer, ResumeApp, StepInApp
 *   KvoTextInFn: CreateDebugChannel, DBCommonDir, DBOutDir, DebugExec, OpenDebugChannel
 *   KvoDebugFn: Debug; KvoSetBreakPointFn: SetBreakPoint; the others by their names. */

#define KVO_NAME_Break "_Break@16"
#define KVO_NAME_BreakApp "_BreakApp@16"
#define KVO_NAME_ClearBreakPoint "_ClearBreakPoint@16"
#define KVO_NAME_CloseDebugChannel "_CloseDebugChannel@16"
#define KVO_NAME_CloseDebugHandle "_CloseDebugHandle@16"
#define KVO_NAME_CreateDebugChannel "_CreateDebugChannel@16"
#define KVO_NAME_DBCommonDir "_DBCommonDir@16"
#define KVO_NAME_DBEncode "_DBEncode@16"
#define KVO_NAME_DBOutDir "_DBOutDir@16"
#define KVO_NAME_Debug "_Debug@16"
#define KVO_NAME_DebugExec "_DebugExec@16"
#define KVO_NAME_DeleteBreakPoint "_DeleteBreakPoint@16"
#define KVO_NAME_FindBreakPoint "_FindBreakPoint@16"
#define KVO_NAME_GenerateChannelName "_GenerateChannelName@16"
#define KVO_NAME_GetBreakPoint "_GetBreakPoint@16"
#define KVO_NAME_GetCurrentLine "_GetCurrentLine@16"
#define KVO_NAME_GetExceptionInfo "_GetExceptionInfo@16"
#define KVO_NAME_GetSystemColor "_GetSystemColor@16"
#define KVO_NAME_KVODebugGetVer "_KVODebugGetVer@16"
#define KVO_NAME_OpenDebugChannel "_OpenDebugChannel@16"
#define KVO_NAME_RegisterDebugWindow "_RegisterDebugWindow@16"
#define KVO_NAME_ResumeApp "_ResumeApp@16"
#define KVO_NAME_SetBreakPoint "_SetBreakPoint@16"
#define KVO_NAME_StepInApp "_StepInApp@16"

#ifdef __cplusplus
}
#endif

#endif /* KVODEBUG_H */
