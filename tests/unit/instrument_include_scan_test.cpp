// The survey's include scanner against the rewriting's own reader: for every input, fed in
// blocks of every size, it must find the same include pieces with the same text, or the
// survey would miss a source the rewriting then reads (or find one it never reads).
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "instrument/encode_file.h"
#include "instrument/include_scan.h"
#include "instrument/line_kind.h"
#include "instrument/text_stream.h"

namespace {

// The text after "#include" of every include piece, as the rewriting cuts and classifies.
std::vector<std::string> readerIncludes(const std::string& bytes) {
    std::vector<std::string> found;
    std::string copy = bytes; // fmemopen wants a writable buffer
    FILE* file = fmemopen(copy.empty() ? nullptr : &copy[0], copy.size(), "rb");
    if (file == nullptr) return {"<fmemopen failed>"};
    kvo::TextReader reader(file);
    char piece[kvo::kLineBufferSize];
    size_t length = 0;
    while (reader.readPiece(piece, kvo::kReadLimit, length) == kvo::ReadStatus::Piece) {
        const char* text = kvo::skipBlanks(piece);
        if (kvo::classifyLine(text) == kvo::LineKind::Include) found.push_back(text + 8);
    }
    fclose(file);
    return found;
}

// The same through the scanner, handed the file in blocks of at most `block` bytes, each
// unconsumed rest handed in again as the survey does.
std::vector<std::string> scannerIncludes(const std::string& bytes, size_t block) {
    std::vector<std::string> found;
    kvo::IncludeScanner scanner;
    for (size_t start = 0; start < bytes.size() && !scanner.ended(); start += block) {
        const size_t fill = std::min(block, bytes.size() - start);
        for (size_t pos = 0; pos < fill && !scanner.ended();) {
            pos += scanner.scan(bytes.data() + start + pos, fill - pos);
            if (scanner.includeReady()) found.push_back(scanner.includeText());
        }
    }
    if (!scanner.ended()) {
        scanner.finish();
        if (scanner.includeReady()) found.push_back(scanner.includeText());
    }
    return found;
}

void expectSameIncludes(const std::string& bytes) {
    const std::vector<std::string> expected = readerIncludes(bytes);
    for (const size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{1999},
                               size_t{2000}, size_t{4096}, size_t{1} << 20})
        ASSERT_EQ(expected, scannerIncludes(bytes, block)) << "block " << block;
}

std::string operator""_b(const char* text, size_t length) {
    return std::string(text, length);
}

TEST(IncludeScan, FindsWhatTheReaderFinds) {
    const std::string longLine(1990, 'x');
    const std::string cases[] = {
        "",
        "#include \"a.as\"\n",
        "#include \"a.as\"",                      // no line end: the last piece
        "  \t#INCLUDE \"b\\c.as\" ; note\r\nx\n", // blanks, case, CR LF, a comment
        "#includex\"b\"\n#Include c\n#includ\n#\n",
        "x\n#include \"a\"\r\r\n#include \"b\"\r", // a lone CR, then CR CR LF, a CR at the end
        "#include \"a\"\x1A#include \"b\"\n"_b,    // 0x1A ends the text
        "#include \"a\"\r\x1A#include \"b\"\n"_b,
        "x\x1A"_b,
        "x = 1 ; a line long enough for whole words\x1A and more\n#include \"b\"\n"_b,
        "#inc\0lude \"a\"\n#include \"b\0c\"\n \0#include \"d\"\n"_b, // NUL ends a piece's text
        // Pieces cut at 1999 bytes: an include can start the second piece of a long line,
        // and a CR LF counts one byte wherever it falls.
        longLine + "123456789#include \"cut\"\n",
        longLine + "12345678#include \"one over\"\n",
        longLine + "1234567\r\n#include \"pair at the end\"\n",
        longLine + "12345678\r#include \"lone cr at the end\"\n",
        "#include \"" + std::string(3000, 'n') + "\"\n#include \"after\"\n",
        std::string(5000, ' ') + "#include \"far\"\n",
        std::string(4000, '\r') + "#include \"crs\"\n",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 80)));
        expectSameIncludes(bytes);
    }
}

// Random files from the bytes that matter, against the reader.
TEST(IncludeScan, RandomFilesFindWhatTheReaderFinds) {
    const std::string pieces[] = {
        "#include \"", "#INCLUDE", "#includ", "\"",      " ",    "\t",     "\r",
        "\n",          "\r\n",     "a",       "x = 1\n", "\0"_b, "\x1A"_b, std::string(700, 'y')};
    std::mt19937 random(20261224);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        const int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            const std::string& piece = pieces[random() % (sizeof pieces / sizeof pieces[0])];
            // The \x1A and the long run are rarer, so that most files go on past them.
            if ((piece == "\x1A"_b || piece.size() > 100) && random() % 4 != 0) continue;
            bytes += piece;
        }
        SCOPED_TRACE(round);
        expectSameIncludes(bytes);
        if (HasFatalFailure()) return;
    }
}

} // namespace
