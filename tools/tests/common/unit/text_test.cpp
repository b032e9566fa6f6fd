#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include "common/text.h"

namespace {

using kvotools::splitLines;
using Lines = std::vector<std::string>;

TEST(CommonText, LowerAsciiFoldsOnlyAsciiLetters) {
    EXPECT_EQ(kvotools::lowerAscii("Main.AS @Z[`"), "main.as @z[`");
    // Bytes above ASCII stay as they are (the text is folded byte by byte, like the rewriter
    // compares it).
    EXPECT_EQ(kvotools::lowerAscii("\x83\x5C\xC1\xDA"), "\x83\x5C\xC1\xDA");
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
