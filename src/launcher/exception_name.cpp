/*
 * Looks an exception code up in a small fixed table, with one general name as the fallback, and
 * writes names and addresses as NUL-terminated text into the caller's fixed-size arrays.
 */
#include "launcher/exception_name.h"

#include <string.h>

namespace kvo {
namespace {

struct NamedCode {
    uint32_t code;
    const char* name;
};

const NamedCode kNames[] = {
    {kAccessViolation, "Access Violation"}, {kInPageError, "Page Error"},
    {kIntDivideByZero, "Divide By Zero"},   {kIntOverflow, "Overflow"},
    {kStackOverflow, "Stack Overflow"},
};
const char kGeneralException[] = "General Exception";

static_assert(sizeof kGeneralException == kExceptionNameBufferSize,
              "the longest name fills the name buffer");

} // namespace

const char* exceptionName(uint32_t code) {
    for (const NamedCode& entry : kNames)
        if (entry.code == code) return entry.name;
    return kGeneralException;
}

void copyExceptionName(uint32_t code, char (&out)[kExceptionNameBufferSize]) {
    const char* name = exceptionName(code);
    // Stops one byte short of the buffer to leave room for the NUL: a longer table name would be
    // cut, not overrun out.
    const size_t length = strnlen(name, sizeof out - 1);
    memcpy(out, name, length);
    out[length] = '\0';
}

void formatExceptionAddress(uint32_t address, char (&out)[kExceptionAddressBufferSize]) {
    static const char kDigits[] = "0123456789abcdef";
    out[0] = '0';
    out[1] = 'x';
    // Highest four bits first: the shift runs from 28 down to 0, so 0x00401000 keeps its leading
    // zeros.
    for (int i = 0; i < 8; ++i)
        out[2 + i] = kDigits[(address >> (28 - 4 * i)) & 0xFu];
    out[10] = '\0';
}

} // namespace kvo
