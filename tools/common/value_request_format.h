// The bytes of the inspection convention (include/kvodebug_values.h): the request a host
// reads and the answer it writes, the request a front-end builds and the answer it reads.
// Platform-free: the window message and the shared buffer they travel in belong to the
// callers (common/win32/value_window.h on the host's side, kvodbg/values/win32/host_value_client.h
// on the front-end's). Nothing here trusts a size it is given.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "kvodebug_values.h"

namespace kvotools {

using Fields = std::vector<std::string>;

// A row of fields: each a 32-bit little-endian byte count and that many bytes.
std::string encodeFields(const Fields& fields);
// Reads a row of fields that fills exactly size bytes; false when a count runs past the end.
bool decodeFields(const char* data, size_t size, Fields& fields);

// Whether a host of this build speaks a request's version: KVO_INSPECT_VERSION_MIN up to
// KVO_INSPECT_VERSION.
bool isSpokenVersion(uint32_t version);

// How many fields a request of this kind carries in that version; -1 for a kind that the
// version does not know (ELEMENTS, STOP_REASON and CHECK are version 2's).
int requestFieldCount(uint32_t kind, uint32_t version = KVO_INSPECT_VERSION);
// The request's name for messages ("evaluate", "gosub stack"), or "request N".
std::string requestName(uint32_t kind);

// An answer mapping's name as the convention allows it: NUL-terminated within its buffer,
// KVO_INSPECT_ANSWER_NAME_PREFIX, then at least one letter, digit, '_' or '-' and nothing
// else (no backslash: no namespace, no path).
bool isAnswerName(const char* name, size_t buffer);

// A request as the host has read it.
struct InspectRequest {
    uint32_t version = 0; // as asked: the answer is of this version (isSpokenVersion)
    uint32_t kind = 0;
    uint32_t id = 0;
    uint32_t answerSize = 0; // within KVO_INSPECT_ANSWER_MIN..KVO_INSPECT_ANSWER_MAX
    std::string answerName;
    Fields fields;
};

// A host's answer before it is written: a status and the fields that go with it.
struct InspectReply {
    int32_t status = KVO_INSPECT_OK;
    Fields fields;
};

// What reading a request came to.
struct RequestCheck {
    // A buffer can be trusted with an answer: answerName and answerSize are sound. When
    // false, nothing may be written anywhere and the window procedure returns 0.
    bool answerable = false;
    // The status to answer with; KVO_INSPECT_OK when the request is sound and the host is to
    // answer it from its state (it still says KVO_INSPECT_NOT_PAUSED when it is not paused).
    int32_t status = KVO_INSPECT_MALFORMED;
};

// The host's request reader: WM_COPYDATA's dwData, and cbData bytes at lpData. The checks of
// the header, in its order: the reply channel, the version, the sizes and fields, the kind.
RequestCheck readRequest(uint32_t tag, const void* data, size_t size, InspectRequest& request);

// The version an answer to a request that was read carries: the request's, but the host's
// own (KVO_INSPECT_VERSION) when it refuses the request's version.
uint32_t answerVersion(const InspectRequest& request, int32_t status);

// The front-end's request of that version: header and fields, as lpData carries them.
std::string buildRequest(uint32_t kind, uint32_t id, const std::string& answerName,
                         uint32_t answerSize, const Fields& fields,
                         uint32_t version = KVO_INSPECT_VERSION);

// The host's answer, written into buffer (room bytes, header included) and cut to fit as the
// header says. Writes nothing when room is below KVO_INSPECT_ANSWER_MIN. Returns the bytes
// written.
size_t writeAnswer(void* buffer, size_t room, uint32_t id, int32_t status, const Fields& fields,
                   uint32_t version = KVO_INSPECT_VERSION);

// An answer as the front-end has read it.
struct InspectAnswer {
    uint32_t version = 0;
    int32_t status = KVO_INSPECT_MALFORMED;
    bool cut = false;
    uint32_t size = 0;   // bytes of fields that arrived
    uint32_t needed = 0; // bytes the whole answer takes
    Fields fields;
};

// Reads the answer to request id, asked in that version, from buffer (room bytes). False, with
// why, when the buffer holds no answer to it (nothing written, another request's, another
// version's but for a refusal of the version, sizes that do not add up).
bool readAnswer(const void* buffer, size_t room, uint32_t id, InspectAnswer& answer,
                std::string& why, uint32_t version = KVO_INSPECT_VERSION);

} // namespace kvotools
