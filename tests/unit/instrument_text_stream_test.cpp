// The library's own text-mode translation: which pieces a reader hands out, what the
// writer stores, and that errors on either side are reported.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "instrument/text_stream.h"

namespace {

// tmpfile opens in binary update mode, so the bytes reach the reader untranslated. The rewind is
// required between writing and reading the same stream, and it puts the reader at the first byte.
// The caller closes the file.
FILE* fileWith(const std::string& bytes) {
    FILE* f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}

// Every piece the reader hands out, as the bytes before its NUL.
std::vector<std::string> pieces(const std::string& bytes, size_t limit = 2000) {
    FILE* f = fileWith(bytes);
    kvo::TextReader reader(f);
    std::vector<std::string> out;
    // Larger than the default limit of 2000, which counts the closing NUL: a piece holds at most
    // 1999 bytes.
    char buffer[2048];
    size_t length = 0;
    kvo::ReadStatus status;
    while ((status = reader.readPiece(buffer, limit, length)) == kvo::ReadStatus::Piece) {
        // length stops at the first NUL even when the reader consumed more: the line "a\0b\n"
        // gives length 1, and the next piece starts after its LF.
        EXPECT_EQ(strlen(buffer), length);
        out.emplace_back(buffer, length);
    }
    EXPECT_EQ(kvo::ReadStatus::End, status);
    // Once ended, a reader stays ended.
    EXPECT_EQ(kvo::ReadStatus::End, reader.readPiece(buffer, limit, length));
    fclose(f);
    return out;
}

struct ReadCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> pieces;
};

TEST(TextReader, Pieces) {
    // The 0x1A literal is split in two because a \x escape takes every hex digit that follows, and
    // b is one. Strings with an embedded NUL pass their length, since construction from a plain
    // literal would stop at the NUL.
    const ReadCase cases[] = {
        {"nothing", "", {}},
        {"LF lines", "a\nb\n", {"a\n", "b\n"}},
        {"CR LF reads as LF", "a\r\nb\r\n", {"a\n", "b\n"}},
        {"lone CR stays inside the piece", "a\rb\r\n", {"a\rb\n"}},
        {"CR CR LF", "\r\r\n", {"\r\n"}},
        {"CR at the end", "a\r", {"a\r"}},
        {"no line end at the end", "a\nb", {"a\n", "b"}},
        {"0x1A ends the text",
         "a\n\x1A"
         "b\n",
         {"a\n"}},
        {"0x1A right after CR", "a\r\x1A\n", {"a\r"}},
        {"NUL ends the piece but not the read", std::string("a\0b\nc\n", 6), {"a", "c\n"}},
        {"piece of NULs only", std::string("\0\0\n", 3), {""}},
        {"1999 bytes at most", std::string(1999, 'x') + "y\n", {std::string(1999, 'x'), "y\n"}},
        {"CR LF counts as one byte at the limit",
         std::string(1998, 'x') + "\r\n",
         {std::string(1998, 'x') + "\n"}},
        {"a CR at the limit still looks ahead",
         std::string(1999, 'x') + "\r\n",
         {std::string(1999, 'x'), "\n"}},
        {"a lone CR at the limit",
         std::string(1998, 'x') + "\rz",
         {std::string(1998, 'x') + "\r", "z"}},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(c.pieces, pieces(c.bytes)) << c.what;
}

TEST(TextReader, ReadErrorIsReported) {
    FILE* f = fopen("/tmp", "rb"); // a directory: opens on Linux, reads fail
    ASSERT_NE(nullptr, f);
    kvo::TextReader reader(f);
    char buffer[2048];
    // Starts nonzero so that the 0 checked below proves the reader set it on the error path.
    size_t length = 7;
    EXPECT_EQ(kvo::ReadStatus::Error, reader.readPiece(buffer, 2000, length));
    EXPECT_EQ(0u, length);
    fclose(f);
}

std::string readAll(FILE* f) {
    rewind(f);
    std::string out;
    // An int, not a char, so that a 0xFF byte stays distinct from EOF.
    int c;
    while ((c = getc(f)) != EOF)
        out += static_cast<char>(c);
    return out;
}

TEST(TextWriter, EveryLfBecomesCrLf) {
    const std::string path = testing::TempDir() + "kvo_text_writer_test.txt";
    kvo::TextWriter writer(fopen(path.c_str(), "wb"));
    // A CR already before an LF is not merged: "b\r\n" is stored as "b\r\r\n".
    writer.write("a\nb\r\n\n");
    writer.write(std::string("\0\n", 2).data(), 2); // bytes, not text
    // More than one block of the writer's buffer, so the flush in the middle counts too.
    const std::string lines(3000, '\n');
    writer.write(lines.data(), lines.size());
    writer.write("tail");
    EXPECT_FALSE(writer.failed());
    // close has to come before the file is reopened, because the last bytes may still sit in a
    // buffer until then.
    EXPECT_TRUE(writer.close());
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    // The length is given because the NUL at index 9 would otherwise end the string: 3 bytes for
    // the first line, 4 for the second, 2 for the empty one, then the NUL and its CR LF make 12.
    std::string expected("a\r\nb\r\r\n\r\n\0\r\n", 12);
    for (int i = 0; i < 3000; ++i)
        expected += "\r\n";
    expected += "tail";
    EXPECT_EQ(expected, readAll(f));
    fclose(f);
    remove(path.c_str());
}

TEST(TextWriter, WriteErrorIsReported) {
    {
        SCOPED_TRACE("small: the error shows only when the close flushes");
        kvo::TextWriter writer(fopen("/dev/full", "wb"));
        writer.write("a\n");
        EXPECT_FALSE(writer.close());
    }
    {
        SCOPED_TRACE("large: the error shows while writing");
        kvo::TextWriter writer(fopen("/dev/full", "wb"));
        // Far more than the buffers hold, so some of it must reach the device during write. The
        // failure is remembered: close still returns false afterwards.
        const std::string big(100000, 'x');
        writer.write(big.data(), big.size());
        EXPECT_TRUE(writer.failed());
        EXPECT_FALSE(writer.close());
    }
}

} // namespace
