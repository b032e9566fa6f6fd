#include "launcher/exception_name.h"

#include <string.h>

namespace kvo {
namespace {

struct NamedCode {
    uint32_t code;
    const char* name;
};

const NamedCode kNames[] = {
    {0xC0000005u, "Access Violation"}, // EXCEPTION_ACCESS_VIOLATION
    {0xC0000006u, "Page Error"},       // EXCEPTION_IN_PAGE_ERROR
    {0xC0000094u, "Divide By Zero"},   // EXCEPTION_INT_DIVIDE_BY_ZERO
    {0xC0000095u, "Overflow"},         // EXCEPTION_INT_OVERFLOW
    {0xC00000FDu, "Stack Overflow"},   // EXCEPTION_STACK_OVERFLOW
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
    const size_t length = strnlen(name, sizeof out - 1);
    memcpy(out, name, length);
    out[length] = '\0';
}

void formatExceptionAddress(uint32_t address, char (&out)[kExceptionAddressBufferSize]) {
    static const char kDigits[] = "0123456789abcdef";
    out[0] = '0';
    out[1] = 'x';
    for (int i = 0; i < 8; ++i)
        out[2 + i] = kDigits[(address >> (28 - 4 * i)) & 0xFu];
    out[10] = '\0';
}

} // namespace kvo
