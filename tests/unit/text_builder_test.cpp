// Bounded composition: numbers as the debug statements and file names need them, and a
// text that would not fit refused whole rather than cut.
#include <gtest/gtest.h>

#include <string.h>

#include "text/text_builder.h"

namespace {

TEST(TextBuilder, Numbers) {
    const struct {
        int32_t value;
        int minDigits;
        const char* text;
    } cases[] = {
        {0, 1, "0"},
        {7, 3, "007"},
        {999, 3, "999"},
        {1000, 3, "1000"},
        {-5, 1, "-5"},
        {2147483647, 1, "2147483647"},
        {INT32_MIN, 1, "-2147483648"},
    };
    for (const auto& c : cases) {
        char out[32];
        EXPECT_STREQ(c.text, kvo::TextBuilder(out, sizeof out).number(c.value, c.minDigits).ok()
                                 ? out
                                 : "<failed>");
    }
}

TEST(TextBuilder, WhatDoesNotFitIsRefusedWhole) {
    char out[8];
    memset(out, 'x', sizeof out);
    kvo::TextBuilder exact(out, sizeof out);
    EXPECT_TRUE(exact.text("abc").number(1234).ok()); // 7 characters and the NUL
    EXPECT_STREQ("abc1234", out);

    memset(out, 'x', sizeof out);
    kvo::TextBuilder over(out, sizeof out);
    over.text("abcd").text("efgh").text("i");
    EXPECT_FALSE(over.ok());
    EXPECT_STREQ("", out);
}

} // namespace
