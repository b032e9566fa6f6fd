/*
 * kvodebug_values.h: how a front-end reads and sets the values of a paused script, by asking
 * its host. Optional, for host authors: a host that ignores it works exactly as before, and a
 * front-end that finds no host answering shows positions only.
 *
 * The plug-in's channel carries positions, never values. While a script is paused, the
 * plug-in's pause loop runs on the script's own thread and delivers every message sent to that
 * thread's windows (it wakes on QS_ALLINPUT). So the host answers questions on one of its own
 * windows: it reads its own state on its own thread, only while that thread is parked in the
 * pause loop, with no lock and no thread of its own. Needs only <stdint.h>; the Windows calls
 * named below are the host's and the front-end's.
 *
 * Discovery. A host that answers sets the window property KVO_INSPECT_PROPERTY, its value
 * the highest version it speaks (KVO_INSPECT_VERSION), on a top-level window of the thread
 * that runs the script (normally the debug window it gives RegisterDebugWindow):
 *     SetPropA(window, KVO_INSPECT_PROPERTY, (HANDLE)(uintptr_t)KVO_INSPECT_VERSION);
 * and removes it (RemovePropA) before the window is destroyed. The front-end looks among the
 * top-level windows of the host process it launched (EnumWindows, GetWindowThreadProcessId)
 * for one whose property is non-zero; the first it finds answers. No window: the host does not
 * inspect.
 *
 * Request. The front-end creates a named file mapping for the answer (paging-file backed,
 * read-write, of answerSize bytes or more, named KVO_INSPECT_ANSWER_NAME_PREFIX followed by
 * letters, digits, '_' or '-'), then sends the window
 *     WM_COPYDATA, wParam 0, lParam -> COPYDATASTRUCT { dwData = KVO_INSPECT_MAGIC,
 *         cbData = sizeof(KvoInspectRequest) + fieldsSize, lpData -> the request }
 * with SendMessageTimeoutA(..., SMTO_ABORTIFHUNG | SMTO_BLOCK, bound, &result): never an
 * unbounded wait. The request is a KvoInspectRequest followed by its fields; its id is new
 * for every request.
 *
 * Answer. The host, in its window procedure, reads the request (trusting no size: see the
 * checks below), opens the mapping by the name in the request (OpenFileMappingA,
 * FILE_MAP_WRITE), writes a KvoInspectAnswer and the answer's fields at its start, within
 * answerSize bytes and within the mapping it really got, and returns KVO_INSPECT_ANSWERED.
 * Any other result means that no answer was written (a window that does not know the
 * convention returns 0). The front-end reads the answer once the send has returned. It may
 * name the same mapping again in the requests that follow one that came back answered, and a
 * host may keep a mapping open while requests name it; after a request that did not come
 * back (a time-out), the front-end makes a new mapping under a new name, so an answer that
 * comes late lands where no later request looks, and the id tells any answer from another.
 *
 * A host answers only while its script is held in the pause loop; otherwise (running, waiting
 * in its own message loop) it answers KVO_INSPECT_NOT_PAUSED. It never runs script lines,
 * pumps messages or calls the plug-in while it answers. The front-end asks only while
 * GetCurrentLine reads KVO_STATE_PAUSED.
 *
 * The host's checks, in this order (a host never crashes on a request, whatever its bytes):
 *   1. dwData is KVO_INSPECT_MAGIC, cbData >= sizeof(KvoInspectRequest), magic is
 *      KVO_INSPECT_MAGIC, answerName is NUL-terminated within its buffer and of the form
 *      above, answerSize lies in KVO_INSPECT_ANSWER_MIN..KVO_INSPECT_ANSWER_MAX. Otherwise no
 *      answer can be trusted to a buffer: nothing is written and the result is 0.
 *   2. version is one the host speaks (a host of version 2 also answers version-1
 *      requests, each the version-1 way): otherwise KVO_INSPECT_OTHER_VERSION (the answer's
 *      version field says the highest version the host speaks). An answer's version is its
 *      request's.
 *   3. fieldsSize is at most KVO_INSPECT_FIELDS_MAX: otherwise KVO_INSPECT_TOO_LARGE; and
 *      cbData is exactly sizeof(KvoInspectRequest) + fieldsSize, and the fields fill exactly
 *      fieldsSize bytes: otherwise KVO_INSPECT_MALFORMED.
 *   4. kind is known: otherwise KVO_INSPECT_UNKNOWN_KIND; it has its number of fields:
 *      otherwise KVO_INSPECT_MALFORMED.
 *   5. the script is paused: otherwise KVO_INSPECT_NOT_PAUSED.
 *
 * Fields. A request's and an answer's payload is a row of fields: each a 32-bit little-endian
 * byte count, then that many bytes (any bytes; no NUL is added). Text is in the system's ANSI
 * code page; integers are written as decimal text. An answer that does not fit its buffer is
 * cut: the host writes the fields that fit, may shorten the first one that does not to what
 * fits (its count says how many of its bytes are there; kvorun does, so that a long value
 * shows its start), writes no more, sets KVO_INSPECT_CUT and gives the whole answer's size in
 * `needed`. So a cut answer still reads as fields; a front-end drops a list's last record.
 *
 * Requests (the fields they carry -> the fields of the answer when the status is OK):
 *   KVO_INSPECT_VARIABLES    none -> per variable, by name: name, type, value
 *   KVO_INSPECT_LOOPS        none -> per open repeat loop, outermost first: counter, limit
 *                            (-1: no end), file, line (the repeat's line as the host last
 *                            reported it with Debug; -1 -1 when it does not know)
 *   KVO_INSPECT_EVALUATE     expression -> type, value
 *   KVO_INSPECT_ASSIGN       name, expression -> type, value (the variable's new value,
 *                            which the next line of the script sees)
 *   KVO_INSPECT_GOSUB_STACK  none -> per subroutine level, innermost first: label, file,
 *                            line (the position of the gosub that entered it, as the host
 *                            last reported it with Debug on that gosub's line; -1 -1 when
 *                            it does not know). The front-end maps positions to source lines.
 * Types are the host's own words ("int", "double", "str" for kvorun; an array as
 * "int(10)"). An expression or a name that the host's language refuses is
 * KVO_INSPECT_FAILED with one field, the host's message.
 *
 * ---- Version 2 -------------------------------------------------------------------------
 * Version 2 adds typed and structured values, the front-end's breakpoint actions decided in
 * the host (conditions, hit conditions, logpoints, watchpoints, stops at script errors) and
 * the host's word on why it stopped. A front-end sends a version-2 request only to a host
 * whose property says 2 or more; to a host of version 1 it sends version-1 requests and
 * decides conditions itself, as before.
 *
 * Values. Every value is three fields: type, dims, value.
 *   type   the element type: "int" (32-bit), "double" (64-bit IEEE), "str" (bytes in the
 *          system's ANSI code page), or another word of the host's own;
 *   dims   "" for a single value; for an array the size of each dimension, decimal, joined
 *          by ',' ("10", "3,4"), first dimension first;
 *   value  a single value as the language prints it (a "str" as its bytes, unquoted and
 *          unescaped: the front-end quotes and escapes what it shows); "" for an array.
 * An array's elements are asked for by KVO_INSPECT_ELEMENTS, a page at a time, so no answer
 * carries a whole large array. Its elements are numbered 0 .. product(dims)-1 with the first
 * index running fastest ("a(1,0)" follows "a(0,0)"), as the host stores them.
 *
 * Requests of version 2 (the fields they carry -> the fields of the OK answer):
 *   KVO_INSPECT_VARIABLES    none -> per variable, by name: name, type, dims, value
 *   KVO_INSPECT_LOOPS        as in version 1
 *   KVO_INSPECT_EVALUATE     expression -> type, dims, value (an array's name, or an element
 *                            "a(3)", "a(1,2)", as the language writes them)
 *   KVO_INSPECT_ASSIGN       target, expression -> type, dims, value: target is a variable's
 *                            name or one element ("a(3)"); the value as stored, which the
 *                            next line of the script sees
 *   KVO_INSPECT_GOSUB_STACK  as in version 1
 *   KVO_INSPECT_ELEMENTS     expression, start, count -> per element from start (at most
 *                            count of them, fewer at the array's end): index, type, value;
 *                            index as the language writes it between the parentheses ("3",
 *                            "1,2"). An expression that names no array is FAILED.
 *   KVO_INSPECT_STOP_REASON  none -> kind, ids, then the kind's fields:
 *                            "none"         (the plug-in stopped it: a pause, a step, a
 *                                           breakpoint of the channel's table)
 *                            "breakpoint"   ids: the actions that stopped here
 *                            "condition"    ids: the one action; message (why its
 *                                           condition could not be evaluated)
 *                            "watch"        ids: the watch actions; per action: expression,
 *                                           old value, new value (as `value` above)
 *                            "script-error" ids ""; message (the host's own error text)
 *                            "exception"    ids ""; message (a fault the host caught)
 *                            ids are decimal action ids joined by ','.
 *   KVO_INSPECT_CHECK        expression -> none: OK when the language can parse it (nothing
 *                            is evaluated), else FAILED with the host's message
 *
 * Actions. The front-end hands the host what the host decides at each line through a named
 * mapping that it creates before it starts the host: KVO_ACTIONS_NAME_PREFIX followed by the
 * channel name (the host knows that name: it opened the channel with it). A host of version
 * 2 opens it (OpenFileMappingA, FILE_MAP_READ) after OpenDebugChannel and before the first
 * line of the script; when there is none, it decides nothing. The block is a
 * KvoActionsHeader, `count` KvoAction records, then `textSize` bytes of text that the
 * records point into (offsets from the end of the records). The front-end alone writes it.
 *
 * Changes while the script runs. The front-end makes `generation` odd, writes the records
 * and texts, then makes it even again (with a full barrier before and after: Interlocked
 * operations). A host, at each line it is about to report, reads `generation` once: equal
 * to the one it took last, nothing has changed (this is all it costs on a line with no
 * action). Otherwise, if it is even, the host copies the header, records and texts, reads
 * `generation` again and takes the copy only if it is unchanged; else it tries again at a
 * later line. A host trusts no offset, size or count of the block: an action that points
 * outside it is ignored. Hit counts are the host's, kept by action id across copies.
 *
 * At each line (F, L) it is about to report with Debug, a host with actions:
 *   1. a watch action whose value changed since the last line (its expression's value as
 *      `value`, compared as text) stops with "watch";
 *   2. each breakpoint action at (F, L): its condition (if any) evaluated; false: the
 *      action is passed over; an error: a stop with "condition", not counted; true: the hit
 *      is counted and the hit condition tested; then a log message is formatted (each
 *      {expression} replaced by its value, "{{" and "}}" a brace; an expression that fails
 *      leaves "{expression: why}") and written to the output (below) without a stop, and an
 *      action with no log message stops with "breakpoint";
 *   3. to stop, it keeps the reason for KVO_INSPECT_STOP_REASON, calls the plug-in's
 *      BreakApp, then Debug(F, L) as always: the plug-in pauses at that line once, whether
 *      or not a pause was already asked for. Otherwise it calls Debug(F, L) as always.
 * A run-time error of the script, with KVO_ACTIONS_SCRIPT_ERRORS in flags, stops the same
 * way at the failing line (Debug with the last position it reported) before the host gives
 * up; once resumed, it ends as it would have (its message where it would have gone).
 * The breakpoints of the channel's table stay the plug-in's: the front-end puts only those
 * without a condition, hit condition or log message there.
 *
 * Hit conditions: "" (every hit), "N" or ">=N" (from the Nth on), "==N", ">N", "<N", "<=N",
 * "%N" (every Nth), blanks allowed around the parts; hits count from 1.
 *
 * Log output. With KVO_ACTIONS_LOG_TO_OUTPUT the host writes each message as one line of
 * its standard output, at the start of a line: KVO_ACTIONS_LOG_MARKER, the message, "\n".
 * The front-end, which reads that output, shows such a line as its own (a console line),
 * in its place among the host's output, and the marker never.
 *
 * A host of version 2 speaks version 1 too; a front-end that finds a version-1 host (or none)
 * keeps every breakpoint in the channel's table and decides conditions, hit conditions and
 * logpoints itself, at a pause. The host's window, and so its version, can be seen only
 * once the host runs: a front-end that has actions to hand over holds the script at its
 * first reported line (BreakApp before the host starts), looks, places each breakpoint
 * where the host's version says, and lets the script go on unless a stop there was asked.
 * A watch action's comparison may be skipped while nothing was assigned since the last line;
 * with no watch action, a line costs the generation's read and a look-up of (F, L).
 *
 * A front-end trusts no answer either: it checks magic, version and id, that size fits the
 * buffer and needed >= size, and that the fields fill exactly size bytes.
 *
 * Anyone on the desktop may send a window messages; a host need not ask who sends. The answer
 * name is checked so that no request can make the host open anything but an answer mapping.
 */
#ifndef KVODEBUG_INSPECT_H
#define KVODEBUG_INSPECT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version, discovery, the message ------------------------------------------------ */
#define KVO_INSPECT_VERSION 2u
/* The oldest version a front-end or a host of this version still serves. */
#define KVO_INSPECT_VERSION_MIN 1u
/* "KVOI" as it lies in memory: COPYDATASTRUCT's dwData, and both records' magic. */
#define KVO_INSPECT_MAGIC 0x494F564Bu
/* What the host's window procedure returns once it has written an answer. */
#define KVO_INSPECT_ANSWERED KVO_INSPECT_MAGIC
/* The window property that says "this window answers": its value is the version. */
#define KVO_INSPECT_PROPERTY "kvodebug.inspect"

/* ---- Request kinds ------------------------------------------------------------------- */
#define KVO_INSPECT_VARIABLES 1u
#define KVO_INSPECT_LOOPS 2u
#define KVO_INSPECT_EVALUATE 3u
#define KVO_INSPECT_ASSIGN 4u
#define KVO_INSPECT_GOSUB_STACK 5u
/* Version 2. */
#define KVO_INSPECT_ELEMENTS 6u
#define KVO_INSPECT_STOP_REASON 7u
#define KVO_INSPECT_CHECK 8u

/* ---- Answer status ------------------------------------------------------------------- */
#define KVO_INSPECT_OK 0            /* the answer's fields follow */
#define KVO_INSPECT_FAILED 1        /* the language refused: one field, the host's message */
#define KVO_INSPECT_UNKNOWN_KIND 2  /* the host does not know this request */
#define KVO_INSPECT_NOT_PAUSED 3    /* the script is not held in the pause loop */
#define KVO_INSPECT_MALFORMED 4     /* sizes or fields do not add up */
#define KVO_INSPECT_TOO_LARGE 5     /* fieldsSize is above KVO_INSPECT_FIELDS_MAX */
#define KVO_INSPECT_OTHER_VERSION 6 /* the host speaks the version in the answer's header */

/* Answer flags. */
#define KVO_INSPECT_CUT 1u /* the answer did not fit: `needed` says how much it takes */

/* ---- Limits -------------------------------------------------------------------------- */
#define KVO_INSPECT_ANSWER_NAME_PREFIX "kvodebug_inspect_answer_"
#define KVO_INSPECT_ANSWER_NAME_BUFFER 64  /* the answer name and its NUL */
#define KVO_INSPECT_FIELDS_MAX 16384u      /* bytes of a request's fields */
#define KVO_INSPECT_ANSWER_MIN 32u         /* an answer buffer holds its header at least */
#define KVO_INSPECT_ANSWER_MAX (16u << 20) /* 16 MiB, header included */

/* ---- Records (little-endian, no padding) ---------------------------------------------- */

/* COPYDATASTRUCT's lpData: this header, then fieldsSize bytes of fields. A later version
 * keeps magic, version, id, answerSize and answerName where they are, so that a host of any
 * version can say KVO_INSPECT_OTHER_VERSION. */
typedef struct KvoInspectRequest {
    uint32_t magic;      /* KVO_INSPECT_MAGIC */
    uint32_t version;    /* KVO_INSPECT_VERSION */
    uint32_t kind;       /* KVO_INSPECT_VARIABLES ... */
    uint32_t id;         /* the front-end's number for this request, echoed in the answer */
    uint32_t answerSize; /* bytes of the answer mapping, KvoInspectAnswer included */
    uint32_t fieldsSize; /* bytes of fields after this header */
    char answerName[KVO_INSPECT_ANSWER_NAME_BUFFER]; /* the answer mapping's name, NUL-ended */
} KvoInspectRequest;

/* The start of the answer mapping: this header, then `size` bytes of fields. */
typedef struct KvoInspectAnswer {
    uint32_t magic;    /* KVO_INSPECT_MAGIC */
    uint32_t version;  /* the version the host speaks */
    uint32_t id;       /* the request's id */
    int32_t status;    /* KVO_INSPECT_OK ... */
    uint32_t flags;    /* KVO_INSPECT_CUT */
    uint32_t size;     /* bytes of fields written after this header */
    uint32_t needed;   /* bytes the whole answer's fields take: more than size when cut */
    uint32_t reserved; /* 0 */
} KvoInspectAnswer;

/* ---- Actions (version 2) ------------------------------------------------------------ */
#define KVO_ACTIONS_NAME_PREFIX "kvodebug_actions_" /* followed by the channel name */
/* "KVOA" as it lies in memory. */
#define KVO_ACTIONS_MAGIC 0x414F564Bu
#define KVO_ACTIONS_SIZE_MAX (4u << 20) /* the whole block, header included */
#define KVO_ACTIONS_COUNT_MAX 4096u     /* records */
#define KVO_ACTIONS_TEXT_MAX 65535u     /* bytes of one text: a condition, a message */

/* Header flags. */
#define KVO_ACTIONS_SCRIPT_ERRORS 1u /* stop at a run-time error of the script */
#define KVO_ACTIONS_LOG_TO_OUTPUT 2u /* logpoint messages go to standard output, marked */
/* The start of a logpoint's line on the host's standard output. */
#define KVO_ACTIONS_LOG_MARKER "\x1ekvodebug-log\x1f"

/* Action kinds. */
#define KVO_ACTION_BREAKPOINT 1u /* at file, line: condition, hit condition, log message */
#define KVO_ACTION_WATCH 2u      /* expression: stop at the line after one that changed it */

/* A text of the block: `size` bytes at `offset` from the end of the records. */
typedef struct KvoActionText {
    uint32_t offset;
    uint32_t size;
} KvoActionText;

typedef struct KvoActionsHeader {
    uint32_t magic;               /* KVO_ACTIONS_MAGIC */
    uint32_t version;             /* the front-end's KVO_INSPECT_VERSION */
    uint32_t size;                /* bytes of the block, header included */
    volatile uint32_t generation; /* odd while the front-end writes */
    uint32_t flags;               /* KVO_ACTIONS_SCRIPT_ERRORS ... */
    uint32_t count;               /* KvoAction records after this header */
    uint32_t textSize;            /* bytes of text after the records */
    uint32_t reserved;            /* 0 */
} KvoActionsHeader;

typedef struct KvoAction {
    uint32_t id;   /* the front-end's number for it, given back in STOP_REASON */
    uint32_t kind; /* KVO_ACTION_BREAKPOINT, KVO_ACTION_WATCH */
    int32_t file;  /* a breakpoint's F and L as Debug gets them; -1 -1 for a watch */
    int32_t line;
    KvoActionText condition;    /* breakpoint: empty for none */
    KvoActionText hitCondition; /* breakpoint: empty for none */
    KvoActionText logMessage;   /* breakpoint: empty for a breakpoint that stops */
    KvoActionText expression;   /* watch: what it watches ("total", "a(3)") */
} KvoAction;

/* Cross-process formats: their sizes are part of the convention (C89-compatible checks). */
typedef char KvoInspectRequestSizeCheck[sizeof(KvoInspectRequest) == 88 ? 1 : -1];
typedef char KvoInspectAnswerSizeCheck[sizeof(KvoInspectAnswer) == 32 ? 1 : -1];
typedef char KvoActionsHeaderSizeCheck[sizeof(KvoActionsHeader) == 32 ? 1 : -1];
typedef char KvoActionSizeCheck[sizeof(KvoAction) == 48 ? 1 : -1];
typedef char KvoInspectAnswerMinCheck[sizeof(KvoInspectAnswer) == KVO_INSPECT_ANSWER_MIN ? 1 : -1];

#ifdef __cplusplus
}
#endif

#endif /* KVODEBUG_INSPECT_H */
