#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include "common/text.h"

namespace {

using kvotools::splitLines;
using Lines = std::vector<std::string>;

// Shift_JIS bytes of the characters whose second byte is ASCII: \x95\x5c (a kanji whose
// second byte is a backslash), \x8e\xa6, \x83\x5c (a katakana ending in a backslash),
// \x83\x41 and \x83\x61 (two katakana that differ only as 'A' and 'a' do).
TEST(CommonText, LowerAsciiFoldsOnlyAsciiLetters) {
    const struct {
        const char* text;
        unsigned codePage;
        const char* folded;
    } cases[] = {
        {"Main.AS @Z[`", 932, "main.as @z[`"},
        {"\x83\x5C\xC1\xDA", 932, "\x83\x5C\xC1\xDA"},
        {"\x83\x41", 932, "\x83\x41"}, // its second byte is no letter 'A'
        {"A\x83\x41"
         "B\x83\x61",
         932,
         "a\x83\x41"
         "b\x83\x61"},
        {"\xB1"
         "A",
         932,
         "\xB1"
         "a"}, // a one-byte katakana is no lead byte
        {"\x83"
         "A",
         1252,
         "\x83"
         "a"}, // a single-byte code page has none
        {"\xE3\x81\x82"
         "A",
         kvotools::kUtf8CodePage,
         "\xE3\x81\x82"
         "a"}, // UTF-8's あ
        {"\x81\x41\xFE\x41", 936, "\x81\x41\xFE\x41"},
        {"\x83", 932, "\x83"}, // a lead byte at the end stands alone
        {"\x83\x22"
         "A",
         932,
         "\x83\x22"
         "a"}, // and before a byte no second byte is
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvotools::lowerAscii(c.text, c.codePage), c.folded)
            << c.text << " " << c.codePage;
    EXPECT_EQ(kvotools::ansiCodePage(), 932u) << "the tests' code page until a program sets one";
    EXPECT_EQ(kvotools::lowerAscii("X\x83\x41"), "x\x83\x41");
}

TEST(CommonText, LeadBytesByCodePage) {
    const struct {
        unsigned char byte;
        bool in932, in936, in1252;
    } cases[] = {
        {0x80, false, false, false}, {0x81, true, true, false},   {0x9F, true, true, false},
        {0xA0, false, true, false},  {0xB1, false, true, false},  {0xDF, false, true, false},
        {0xE0, true, true, false},   {0xFC, true, true, false},   {0xFD, false, true, false},
        {0xFE, false, true, false},  {0xFF, false, false, false}, {0x5C, false, false, false},
    };
    for (const auto& c : cases) {
        const char b = static_cast<char>(c.byte);
        EXPECT_EQ(kvotools::isLeadByte(b, 932), c.in932) << int(c.byte);
        EXPECT_EQ(kvotools::isLeadByte(b, 936), c.in936) << int(c.byte);
        EXPECT_EQ(kvotools::isLeadByte(b, 1252), c.in1252) << int(c.byte);
        EXPECT_FALSE(kvotools::isLeadByte(b, kvotools::kUtf8CodePage)) << int(c.byte);
    }
}

TEST(CommonText, TheLastSeparatorIsNeverASecondByte) {
    const struct {
        std::string text;
        size_t at;
    } cases[] = {
        {"C:\\dir\\\x95\x5c.as", 6}, // the kanji's 0x5C is not a separator
        {"C:\\\x95\x5c\\main.as", 5},
        {"dir\\\x83\x5c", 3},
        {"dir/\x83\x5c\x83\x5c", 3},
        {"\x95\x5c", std::string::npos},
        {"a\\\xB1\\", 3}, // after a one-byte katakana a backslash
                          // is one
        {"", std::string::npos},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvotools::findLastChar(c.text, "\\/"), c.at) << c.text;
    EXPECT_EQ(kvotools::findLastChar("a\\\x95\x5c", "\\", 1252), 3u) << "no lead bytes in 1252";
}

TEST(CommonText, Blanks) {
    EXPECT_TRUE(kvotools::isBlank(' '));
    EXPECT_TRUE(kvotools::isBlank('\t'));
    EXPECT_FALSE(kvotools::isBlank('\r'));
    EXPECT_FALSE(kvotools::isBlank('\n'));
    EXPECT_FALSE(kvotools::isBlank('\0'));
}

TEST(CommonText, TrimmedLineDropsLeadingBlanksOnly) {
    EXPECT_EQ(kvotools::trimmedLine(" \t mes 1 "), "mes 1 ");
    EXPECT_EQ(kvotools::trimmedLine(" \t "), "");
}

TEST(CommonText, SplitLines) {
    struct Case {
        const char* name;
        std::string content;
        Lines lines;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"lf and crlf", "a\r\n\r\n\tb\n", {"a", "", "\tb"}},
        {"last line without a line end", "a\nb", {"a", "b"}},
        {"a lone cr stays in its line", "a\rb\n", {"a\rb"}},
        {"0x1a ends the text",
         "a\nb\x1a"
         "c\nd\n",
         {"a", "b"}},
        {"0x1a at the start of a line",
         "a\n\x1a"
         "b\n",
         {"a"}},
        {"nul is an ordinary byte", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitLines(c.content), c.lines) << c.name;
}

TEST(CommonText, ReadWholeFile) {
    char path[] = "/tmp/kvotools-text-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string bytes("one\r\n\0two\x1a", 10);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);

    std::string content = "stale";
    EXPECT_TRUE(kvotools::readWholeFile(path, content));
    EXPECT_EQ(content, bytes); // binary: nothing translated, nothing cut
    unlink(path);

    content = "stale";
    EXPECT_FALSE(kvotools::readWholeFile(path, content));
    EXPECT_EQ(content, "");
}

} // namespace
