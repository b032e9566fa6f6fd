// The exception report's two texts: a short English name chosen by the exception code, and
// the exception address as "0x" and eight lower-case hexadecimal digits.
#pragma once

#include <stdint.h>

#include "kvodebug.h"

namespace kvo {

constexpr int kExceptionNameBufferSize = KVO_EXCEPTION_NAME_BUFFER;       // "General Exception"
constexpr int kExceptionAddressBufferSize = KVO_EXCEPTION_ADDRESS_BUFFER; // "0x" and 8 digits

// The name for code by exact comparison; "General Exception" for every code not listed.
const char* exceptionName(uint32_t code);

// Copies the name for code, with its NUL, into out.
void copyExceptionName(uint32_t code, char (&out)[kExceptionNameBufferSize]);

// The address in the form "0x%08x", with its NUL.
void formatExceptionAddress(uint32_t address, char (&out)[kExceptionAddressBufferSize]);

} // namespace kvo
