/*
 * Checks how an exception's code and address become text in fixed-size buffers. Five codes have a
 * name of their own, and the others tried here fall back to a general one. The name is checked
 * both as exceptionName returns it and as copyExceptionName writes it to the caller's buffer, and
 * the two must agree.
 */
#include <gtest/gtest.h>

#include <string.h>

#include "launcher/exception_name.h"

namespace {

struct NameCase {
    uint32_t code;
    const char* name;
};

// The near misses rule out matching by range or by part of the code: 0x40000005 differs from
// 0xC0000005 only in its top bit, yet gets the general name.
TEST(ExceptionName, ChosenByExactCode) {
    const NameCase cases[] = {
        {0xC0000005u, "Access Violation"},
        {0xC0000006u, "Page Error"},
        {0xC0000094u, "Divide By Zero"},
        {0xC0000095u, "Overflow"},
        {0xC00000FDu, "Stack Overflow"},
        // Neighbours of the entries that are not entries themselves.
        {0xC0000004u, "General Exception"},
        {0xC0000007u, "General Exception"},
        {0xC0000093u, "General Exception"},
        {0xC0000096u, "General Exception"},
        {0xC00000FCu, "General Exception"},
        {0xC00000FEu, "General Exception"},
        // Codes of other kinds.
        {0xC000008Eu, "General Exception"}, // floating-point divide by zero
        {0x80000004u, "General Exception"}, // single step
        {0x80000003u, "General Exception"}, // breakpoint
        {0xE06D7363u, "General Exception"}, // a code an application raises itself
        {0x00000005u, "General Exception"}, // the low half of an entry alone
        {0x40000005u, "General Exception"}, // an entry with other severity bits
        {0u, "General Exception"},
        {0xFFFFFFFFu, "General Exception"},
    };
    for (const NameCase& c : cases) {
        EXPECT_STREQ(c.name, kvo::exceptionName(c.code)) << std::hex << c.code;
        char out[kvo::kExceptionNameBufferSize];
        // With nonzero filler, a terminator found in the buffer must have come from the copy.
        memset(out, 'x', sizeof out);
        kvo::copyExceptionName(c.code, out);
        EXPECT_STREQ(c.name, out) << std::hex << c.code;
    }
}

TEST(ExceptionName, LongestNameFillsTheBufferExactly) {
    char out[kvo::kExceptionNameBufferSize];
    memset(out, 'x', sizeof out);
    // A code without an entry gives "General Exception", 7 + 1 + 9 = 17 characters, which puts the
    // terminator at index 17.
    kvo::copyExceptionName(0x12345678u, out);
    EXPECT_EQ(17u, strlen(out));
    EXPECT_EQ('\0', out[17]);
}

struct AddressCase {
    uint32_t address;
    const char* text;
};

// Short values are padded with zeros: 0x401000 has six digits and becomes 0x00401000, so the
// length stays 2 + 8 = 10.
TEST(ExceptionName, AddressIsEightLowerCaseDigits) {
    const AddressCase cases[] = {
        {0u, "0x00000000"},          {1u, "0x00000001"},          {0x401000u, "0x00401000"},
        {0xABCDEF12u, "0xabcdef12"}, {0xFFFFFFFFu, "0xffffffff"}, {0x7FFE0000u, "0x7ffe0000"},
        {0x10000000u, "0x10000000"}, {0x0000FA0Bu, "0x0000fa0b"},
    };
    for (const AddressCase& c : cases) {
        char out[kvo::kExceptionAddressBufferSize];
        memset(out, 'x', sizeof out);
        kvo::formatExceptionAddress(c.address, out);
        EXPECT_STREQ(c.text, out);
        EXPECT_EQ(10u, strlen(out));
    }
}

} // namespace
