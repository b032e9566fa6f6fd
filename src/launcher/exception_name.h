// The exception report's two texts: a short English name chosen by the exception code, and
// the exception address as "0x" and eight lower-case hexadecimal digits.
#pragma once

#include <stdint.h>

#include "kvodebug.h"

namespace kvo {

constexpr int kExceptionNameBufferSize = KVO_EXCEPTION_NAME_BUFFER;       // "General Exception"
constexpr int kExceptionAddressBufferSize = KVO_EXCEPTION_ADDRESS_BUFFER; // "0x" and 8 digits

// The exception codes that have a name of their own, written out so that the table needs no
// platform header; the Win32 layer checks each against the platform's.
constexpr uint32_t kAccessViolation = 0xC0000005u; // EXCEPTION_ACCESS_VIOLATION
constexpr uint32_t kInPageError = 0xC0000006u;     // EXCEPTION_IN_PAGE_ERROR
constexpr uint32_t kIntDivideByZero = 0xC0000094u; // EXCEPTION_INT_DIVIDE_BY_ZERO
constexpr uint32_t kIntOverflow = 0xC0000095u;     // EXCEPTION_INT_OVERFLOW
constexpr uint32_t kStackOverflow = 0xC00000FDu;   // EXCEPTION_STACK_OVERFLOW

// The name for code by exact comparison; "General Exception" for every code not listed.
const char* exceptionName(uint32_t code);

// Copies the name for code, with its NUL, into out.
void copyExceptionName(uint32_t code, char (&out)[kExceptionNameBufferSize]);

// The address in the form "0x%08x", with its NUL.
void formatExceptionAddress(uint32_t address, char (&out)[kExceptionAddressBufferSize]);

} // namespace kvo
