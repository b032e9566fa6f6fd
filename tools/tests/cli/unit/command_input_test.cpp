// The debugger's command input: bytes, read in pieces, cut into command lines.
#include <gtest/gtest.h>

#include "kvodbg/cli/command_input.h"
#include "kvodbg/cli/command_parser.h"

using kvodbg::CommandInput;

namespace {

// Checks that CommandInput cuts a byte stream into the same command lines however the reads split
// it. Rows of a table go through feed, which appends finished lines, and then finish, which hands
// over an unterminated tail. Further tests cover the length limit and how parseCommand takes stray
// control bytes.
struct InputCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines; // the last one may have come without a line end
};

const InputCase kInputCases[] = {
    {"LF and CR LF", "run\r\nwhere\nquit\r\n", {"run", "where", "quit"}},
    {"a last line without a line end", "run\nquit", {"run", "quit"}},
    {"empty lines", "\n\r\n\n", {"", "", ""}},
    {"a Ctrl-Z byte is text, not the end",
     "run\n\x1a\nwhere\nquit\n",
     {"run", "\x1a", "where", "quit"}},
    {"a line that starts with a NUL byte",
     std::string("\0\nrun\n", 6),
     {std::string("\0", 1), "run"}},
    {"NUL bytes inside and a lone CR",
     std::string("ru\0n\rx\nq\n", 9),
     {std::string("ru\0n\rx", 6), "q"}},
    {"a CR alone at the end", "quit\r", {"quit"}},
    {"nothing", "", {}},
};

TEST(CommandInput, CutsTheBytesIntoLinesWhateverPiecesTheyComeIn) {
    for (const InputCase& c : kInputCases) {
        // All at once, and one byte a read (a pipe may deliver any split).
        for (size_t piece : {c.bytes.size() + 1, size_t(1)}) {
            // A new CommandInput for each piece size, since it carries an unfinished line from one
            // feed to the next.
            CommandInput input;
            std::vector<std::string> lines;
            for (size_t at = 0; at < c.bytes.size(); at += piece)
                input.feed(c.bytes.data() + at, std::min(piece, c.bytes.size() - at), lines);
            std::string last;
            // For "run\nquit" feed yields run; finish gives quit once and then has nothing more.
            if (input.finish(last)) lines.push_back(last);
            EXPECT_EQ(lines, c.lines) << c.what << " in pieces of " << piece;
            EXPECT_FALSE(input.finish(last)) << c.what;
        }
    }
}

TEST(CommandInput, KeepsOnlyTheStartOfAnOverlongLine) {
    CommandInput input;
    std::vector<std::string> lines;
    // Fed in one call without a line end, so the excess must be dropped, not cut into three lines.
    const std::string huge(3 * CommandInput::kMaxLine, 'b');
    input.feed(huge.data(), huge.size(), lines);
    input.feed("\nquit\n", 6, lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), CommandInput::kMaxLine);
    EXPECT_EQ(lines[1], "quit");
}

TEST(CommandInput, StrayBytesMakeAnUnknownCommand) {
    // The length 4 keeps the leading NUL; without it the string would be empty and parse as Empty.
    for (const std::string& line : {std::string("\x1a"), std::string("\0run", 4)})
        EXPECT_EQ(kvodbg::parseCommand(line).kind, kvodbg::CommandKind::Invalid);
}

} // namespace
