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
 * KVO_INSPECT_VERSION, on a top-level window of the thread that runs the script (normally the
 * debug window it gives RegisterDebugWindow):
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
 *   2. version is the host's: otherwise KVO_INSPECT_OTHER_VERSION (the answer's version
 *      field says which version the host speaks).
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
#define KVO_INSPECT_VERSION 1u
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

/* Cross-process formats: their sizes are part of the convention (C89-compatible checks). */
typedef char KvoInspectRequestSizeCheck[sizeof(KvoInspectRequest) == 88 ? 1 : -1];
typedef char KvoInspectAnswerSizeCheck[sizeof(KvoInspectAnswer) == 32 ? 1 : -1];
typedef char KvoInspectAnswerMinCheck[sizeof(KvoInspectAnswer) == KVO_INSPECT_ANSWER_MIN ? 1 : -1];

#ifdef __cplusplus
}
#endif

#endif /* KVODEBUG_INSPECT_H */
