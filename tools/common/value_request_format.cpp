/*
 * Builds and checks the requests and answers that a front-end and a host exchange as bytes: a
 * fixed header, then fields that each carry their own length. buildRequest writes what readRequest
 * checks, and writeAnswer writes what readAnswer checks. Both directions share encodeFields'
 * layout and decodeFields. The id and version of a request come back in its answer, where
 * readAnswer compares them with those asked; a refusal of the version carries the answering side's
 * own version instead.
 */
#include "common/value_request_format.h"

#include <string.h>

namespace kvotools {
namespace {

constexpr size_t kRequestHeader = sizeof(KvoInspectRequest);
constexpr size_t kAnswerHeader = sizeof(KvoInspectAnswer);
constexpr size_t kCount = 4; // a field's byte count

// Puts the number together byte by byte, lowest first, so p needs no alignment. The bytes go
// through unsigned char because a plain char of 0x80 or more could be sign-extended and spill into
// the higher bits.
uint32_t read32(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

void write32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// A field is its byte count in four bytes and then its bytes, with no terminator: "ab" becomes 02
// 00 00 00 61 62. The bytes may therefore include NUL, and an empty field still takes four bytes.
void appendField(std::string& out, const std::string& field) {
    char count[kCount];
    write32(count, static_cast<uint32_t>(field.size()));
    out.append(count, kCount);
    out += field;
}

bool isNameByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// A request's or an answer's header, zeroed but for what both begin with.
template <class Header> Header stampedHeader(uint32_t id, uint32_t version) {
    // The whole header is zeroed first, so members the caller does not set, and the tail of a
    // name, go out as zeros and not as leftover memory.
    Header header;
    memset(&header, 0, sizeof header);
    header.magic = KVO_INSPECT_MAGIC;
    header.version = version;
    header.id = id;
    return header;
}

} // namespace

std::string encodeFields(const Fields& fields) {
    std::string out;
    for (const std::string& f : fields)
        appendField(out, f);
    return out;
}

// Succeeds only when the fields fill size exactly; size 0 is a valid list of none. One to three
// bytes left at the end, or a length beyond the rest, fail. On failure fields keeps those decoded
// before the bad one, so callers must go by the result.
bool decodeFields(const char* data, size_t size, Fields& fields) {
    fields.clear();
    // Counted first, so that 30,000 fields of a long answer are placed once.
    size_t count = 0;
    // This pass stops quietly at the first bad field, and the second pass reports it. Each counted
    // field took at least four bytes of data, so the reservation is bounded by size / 4, whatever
    // the lengths claim.
    for (size_t at = 0; at < size && size - at >= kCount; ++count) {
        const uint32_t length = read32(data + at);
        at += kCount;
        if (length > size - at) break;
        at += length;
    }
    fields.reserve(count);
    size_t at = 0;
    while (at < size) {
        if (size - at < kCount) return false;
        const uint32_t length = read32(data + at);
        at += kCount;
        // Compared with the bytes that remain, not as at + length > size, because that sum could
        // wrap around where size_t has 32 bits.
        if (length > size - at) return false;
        fields.emplace_back(data + at, length);
        at += length;
    }
    return true;
}

bool isSpokenVersion(uint32_t version) {
    return version >= KVO_INSPECT_VERSION_MIN && version <= KVO_INSPECT_VERSION;
}

// Gives the exact number of fields a kind must carry, or -1 for a kind the version does not have.
// The later kinds are looked up only from version 2 on, so in version 1 they fall through to -1;
// the older kinds are the same in both.
int requestFieldCount(uint32_t kind, uint32_t version) {
    if (version >= 2) {
        switch (kind) {
        case KVO_INSPECT_ELEMENTS:
            return 3;
        case KVO_INSPECT_STOP_REASON:
            return 0;
        case KVO_INSPECT_CHECK:
            return 1;
        default:
            break;
        }
    }
    switch (kind) {
    case KVO_INSPECT_VARIABLES:
    case KVO_INSPECT_LOOPS:
    case KVO_INSPECT_GOSUB_STACK:
        return 0;
    case KVO_INSPECT_EVALUATE:
        return 1;
    case KVO_INSPECT_ASSIGN:
        return 2;
    default:
        return -1;
    }
}

std::string requestName(uint32_t kind) {
    switch (kind) {
    case KVO_INSPECT_VARIABLES:
        return "variables";
    case KVO_INSPECT_LOOPS:
        return "loops";
    case KVO_INSPECT_EVALUATE:
        return "evaluate";
    case KVO_INSPECT_ASSIGN:
        return "assign";
    case KVO_INSPECT_GOSUB_STACK:
        return "gosub stack";
    case KVO_INSPECT_ELEMENTS:
        return "elements";
    case KVO_INSPECT_STOP_REASON:
        return "stop reason";
    case KVO_INSPECT_CHECK:
        return "check";
    default:
        return "request " + std::to_string(kind);
    }
}

bool isAnswerName(const char* name, size_t buffer) {
    // strnlen keeps the search within the array, since a received name need not be terminated.
    const size_t length = strnlen(name, buffer);
    if (length == buffer) return false; // no NUL within the buffer
    const size_t prefix = sizeof KVO_INSPECT_ANSWER_NAME_PREFIX - 1;
    // A name equal to the bare prefix is refused too: at least one byte must follow it, and each
    // of those must be a letter, a digit, '_' or '-'.
    if (length <= prefix || memcmp(name, KVO_INSPECT_ANSWER_NAME_PREFIX, prefix) != 0) return false;
    for (size_t i = prefix; i < length; ++i)
        if (!isNameByte(name[i])) return false;
    return true;
}

// Checks in stages, and the order matters. First comes what an answer needs, a well-formed name
// and a size within limits; then the version, since the meaning of the rest depends on it; then
// the fields; and last the kind with its number of fields. The first failure decides the status.
RequestCheck readRequest(uint32_t tag, const void* data, size_t size, InspectRequest& request) {
    RequestCheck check;
    request = InspectRequest();
    if (tag != KVO_INSPECT_MAGIC || data == nullptr || size < kRequestHeader) return check;
    KvoInspectRequest header;
    // Copied out because data may not be aligned for the struct; the checks below then work on
    // this one copy.
    memcpy(&header, data, kRequestHeader);
    if (header.magic != KVO_INSPECT_MAGIC ||
        !isAnswerName(header.answerName, sizeof header.answerName) ||
        header.answerSize < KVO_INSPECT_ANSWER_MIN || header.answerSize > KVO_INSPECT_ANSWER_MAX)
        return check;
    // From here on the sender can be told what is wrong, so request is filled in before the
    // version is checked: even a refusal needs the answer's name, size and id.
    check.answerable = true;
    request.version = header.version;
    request.kind = header.kind;
    request.id = header.id;
    request.answerSize = header.answerSize;
    request.answerName = header.answerName;
    if (!isSpokenVersion(header.version)) {
        check.status = KVO_INSPECT_OTHER_VERSION;
        return check;
    }
    if (header.fieldsSize > KVO_INSPECT_FIELDS_MAX) {
        check.status = KVO_INSPECT_TOO_LARGE;
        return check;
    }
    const char* fields = static_cast<const char*>(data) + kRequestHeader;
    // The size is compared first, so decodeFields runs only when fieldsSize is exactly what
    // follows the header and it stays within data.
    if (size - kRequestHeader != header.fieldsSize ||
        !decodeFields(fields, header.fieldsSize, request.fields)) {
        check.status = KVO_INSPECT_MALFORMED;
        return check;
    }
    const int count = requestFieldCount(header.kind, header.version);
    if (count < 0)
        check.status = KVO_INSPECT_UNKNOWN_KIND;
    else if (request.fields.size() != static_cast<size_t>(count))
        check.status = KVO_INSPECT_MALFORMED;
    else
        check.status = KVO_INSPECT_OK;
    return check;
}

uint32_t answerVersion(const InspectRequest& request, int32_t status) {
    return status == KVO_INSPECT_OTHER_VERSION ? KVO_INSPECT_VERSION : request.version;
}

std::string buildRequest(uint32_t kind, uint32_t id, const std::string& answerName,
                         uint32_t answerSize, const Fields& fields, uint32_t version) {
    KvoInspectRequest header = stampedHeader<KvoInspectRequest>(id, version);
    header.kind = kind;
    header.answerSize = answerSize;
    const std::string encoded = encodeFields(fields);
    header.fieldsSize = static_cast<uint32_t>(encoded.size());
    // A name that does not fit is cut, and then fails the host's check of its form.
    strncpy(header.answerName, answerName.c_str(), sizeof header.answerName - 1);
    std::string out(reinterpret_cast<const char*>(&header), sizeof header);
    return out + encoded;
}

// Writes as many fields as fit and returns the bytes used, header included, or 0 with nothing
// written when not even the header fits. With 13 bytes after the header, "abc" takes 7 and leaves
// 6, so "defgh" is cut to "de"; size is 13, needed is 16 and the cut flag is set.
size_t writeAnswer(void* buffer, size_t room, uint32_t id, int32_t status, const Fields& fields,
                   uint32_t version) {
    if (room < kAnswerHeader) return 0;
    char* out = static_cast<char*>(buffer);
    size_t at = kAnswerHeader;
    uint64_t needed = 0;
    bool cut = false;
    for (const std::string& f : fields) {
        // Counted for fields that are left out as well, so the reader learns how much room the
        // full answer takes. The sum has 64 bits and is capped when it goes into the header.
        needed += kCount + f.size();
        if (cut) continue;
        const size_t left = room - at;
        if (left < kCount) {
            cut = true;
            continue;
        }
        const size_t length = f.size() <= left - kCount ? f.size() : left - kCount;
        // The count written is the shortened length, so a cut answer still decodes as whole
        // fields.
        write32(out + at, static_cast<uint32_t>(length));
        memcpy(out + at + kCount, f.data(), length);
        at += kCount + length;
        cut = length < f.size();
    }
    // The header is written last because its size, needed and flags are known only after the
    // fields are placed.
    KvoInspectAnswer header = stampedHeader<KvoInspectAnswer>(id, version);
    header.status = status;
    header.flags = cut ? KVO_INSPECT_CUT : 0;
    header.size = static_cast<uint32_t>(at - kAnswerHeader);
    header.needed = needed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(needed);
    memcpy(out, &header, sizeof header);
    return at;
}

bool readAnswer(const void* buffer, size_t room, uint32_t id, InspectAnswer& answer,
                std::string& why, uint32_t version) {
    answer = InspectAnswer();
    if (room < kAnswerHeader) {
        why = "the answer buffer is smaller than its header";
        return false;
    }
    KvoInspectAnswer header;
    memcpy(&header, buffer, sizeof header);
    if (header.magic != KVO_INSPECT_MAGIC) {
        why = "no answer was written";
        return false;
    }
    // An answer to another request may still be in the buffer, so the id is compared before
    // anything else of the answer is used.
    if (header.id != id) {
        why = "the answer is to request " + std::to_string(header.id) + ", not to request " +
              std::to_string(id);
        return false;
    }
    // A refusal of the version says the host's own; any other answer is of the version asked.
    if (header.version != version && header.status != KVO_INSPECT_OTHER_VERSION) {
        why = "the answer is of version " + std::to_string(header.version) + ", not of version " +
              std::to_string(version);
        return false;
    }
    const bool cut = (header.flags & KVO_INSPECT_CUT) != 0;
    // needed may exceed size only in a cut answer; otherwise the two must be equal. The bound on
    // size also keeps decodeFields within the buffer.
    if (header.size > room - kAnswerHeader || header.needed < header.size ||
        (!cut && header.needed != header.size)) {
        why = "its sizes do not add up";
        return false;
    }
    if (!decodeFields(static_cast<const char*>(buffer) + kAnswerHeader, header.size,
                      answer.fields)) {
        why = "its fields do not fill its size";
        return false;
    }
    // Set only after the fields have decoded. On that last failure answer.fields may hold a part
    // while the other members keep their defaults, so answer is usable only when the result is
    // true.
    answer.version = header.version;
    answer.status = header.status;
    answer.cut = cut;
    answer.size = header.size;
    answer.needed = header.needed;
    return true;
}

} // namespace kvotools
