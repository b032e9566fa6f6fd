// The debugger's command parser.
#include <gtest/gtest.h>

#include "kvodbg/command_parser.h"

using namespace kvodbg;

namespace {

struct ParseCase {
    const char* text;
    CommandKind kind;
    const char* file;
    int line;
    // Among these rows only sleep fills it ("sleep 250" gives 250). The numbers of delete go into
    // the command's list instead, so "delete 2" expects 0 here.
    int number;
};

// Holds no state and only carries the parameter, so each row runs as a test of its own and a
// failing row does not keep the later ones from running.
class CommandParsing : public ::testing::TestWithParam<ParseCase> {};

// The checks are EXPECT and not ASSERT, so one run shows every field in which a row differs. The
// parser's own error text is printed with the kind, which tells why a line was refused against
// expectation. Name, expression and numbers are not compared here; the tests further down do that.
TEST_P(CommandParsing, ReadsWhatWasTyped) {
    const ParseCase& p = GetParam();
    const Command c = parseCommand(p.text);
    EXPECT_EQ(c.kind, p.kind) << p.text << ": " << c.error;
    EXPECT_EQ(c.file, p.file) << p.text;
    EXPECT_EQ(c.line, p.line) << p.text;
    EXPECT_EQ(c.number, p.number) << p.text;
}

// Blanks around a name and its colon are dropped but those inside it are kept: "b  my  util.as : 7
// " gives "my  util.as" and 7. The colon of a drive letter belongs to the name, so
// "C:\\work\\lib\\a.as:3" splits only before the 3. googletest numbers the tests by row, so a row
// put in the middle renumbers those after it.
const ParseCase kParseCases[] = {
    {"", CommandKind::Empty, "", 0, 0},
    {"   \t", CommandKind::Empty, "", 0, 0},
    {"# a note", CommandKind::Comment, "", 0, 0},
    {"break main.as:5", CommandKind::Break, "main.as", 5, 0},
    {"  b sub.as:12\r", CommandKind::Break, "sub.as", 12, 0},
    {"break C:\\work\\lib\\a.as:3", CommandKind::Break, "C:\\work\\lib\\a.as", 3, 0},
    {"BREAK x.as:1", CommandKind::Break, "x.as", 1, 0},
    {"break main.as:0", CommandKind::Invalid, "", 0, 0},
    {"break main.as", CommandKind::Invalid, "", 0, 0},
    {"break main.as:x", CommandKind::Invalid, "", 0, 0},
    {"break :4", CommandKind::Invalid, "", 0, 0},
    {"break a.as:1 b.as:2", CommandKind::Invalid, "", 0, 0}, // a name has no colon of its own
    // Blanks in a file name, with or without quotes.
    {"break my util.as:5", CommandKind::Break, "my util.as", 5, 0},
    {"break \"my util.as\":5", CommandKind::Break, "my util.as", 5, 0},
    {"break \"my util.as:5\"", CommandKind::Break, "my util.as", 5, 0},
    {"b  my  util.as : 7 ", CommandKind::Break, "my  util.as", 7, 0},
    {"break \"C:\\my dir\\u.as\":2", CommandKind::Break, "C:\\my dir\\u.as", 2, 0},
    {"break \"my util.as", CommandKind::Invalid, "", 0, 0},
    {"break \"my util.as\" 5", CommandKind::Invalid, "", 0, 0},
    {"break \"\":5", CommandKind::Invalid, "", 0, 0},
    // Shift_JIS names whose characters end in 0x5C (a backslash) or a letter, as typed.
    {"break \x95\x5c\x8e\xa6.as:3", CommandKind::Break, "\x95\x5c\x8e\xa6.as", 3, 0},
    {"break \"\x83\x5c \x83\x41.as\":2", CommandKind::Break, "\x83\x5c \x83\x41.as", 2, 0},
    {"list my util.as:3", CommandKind::List, "my util.as", 3, 0},
    {"delete 2", CommandKind::Delete, "", 0, 0},
    {"delete", CommandKind::Delete, "", 0, 0}, // all of them
    {"delete -1", CommandKind::Invalid, "", 0, 0},
    {"delete 2 x", CommandKind::Invalid, "", 0, 0},
    {"clear", CommandKind::Clear, "", 0, 0},
    {"info breakpoints", CommandKind::InfoBreakpoints, "", 0, 0},
    {"info b", CommandKind::InfoBreakpoints, "", 0, 0},
    {"info exception", CommandKind::InfoException, "", 0, 0},
    {"info", CommandKind::Invalid, "", 0, 0},
    {"run", CommandKind::Run, "", 0, 0},
    {"r", CommandKind::Run, "", 0, 0},
    {"run now", CommandKind::Invalid, "", 0, 0},
    {"c", CommandKind::Continue, "", 0, 0},
    {"continue", CommandKind::Continue, "", 0, 0},
    {"s", CommandKind::Step, "", 0, 0},
    {"next", CommandKind::Next, "", 0, 0},
    {"n", CommandKind::Next, "", 0, 0},
    {"finish", CommandKind::Finish, "", 0, 0},
    {"fin", CommandKind::Finish, "", 0, 0},
    {"next 2", CommandKind::Invalid, "", 0, 0},
    {"pause", CommandKind::Pause, "", 0, 0},
    {"where", CommandKind::Where, "", 0, 0},
    {"list", CommandKind::List, "", 0, 0},
    {"list sub.as:4", CommandKind::List, "sub.as", 4, 0},
    {"sleep 250", CommandKind::Sleep, "", 0, 250},
    {"sleep 0", CommandKind::Invalid, "", 0, 0},
    {"sleep 999999", CommandKind::Invalid, "", 0, 0},
    {"print", CommandKind::Invalid, "", 0, 0},
    {"info locals", CommandKind::InfoLocals, "", 0, 0},
    {"info variables", CommandKind::InfoVariables, "", 0, 0},
    {"info var", CommandKind::InfoVariables, "", 0, 0},
    {"info display", CommandKind::InfoDisplay, "", 0, 0},
    {"info frobs", CommandKind::Invalid, "", 0, 0},
    {"backtrace", CommandKind::Backtrace, "", 0, 0},
    {"bt", CommandKind::Backtrace, "", 0, 0},
    {"bt full", CommandKind::Invalid, "", 0, 0},
    {"undisplay", CommandKind::Undisplay, "", 0, 0},
    {"undisplay x", CommandKind::Invalid, "", 0, 0},
    {"set", CommandKind::Invalid, "", 0, 0},
    {"set var", CommandKind::Invalid, "", 0, 0},
    {"set var a", CommandKind::Invalid, "", 0, 0},
    {"set var = 1", CommandKind::Invalid, "", 0, 0},
    {"set var a =", CommandKind::Invalid, "", 0, 0},
    {"set var a b = 1", CommandKind::Invalid, "", 0, 0}, // a name is one word
    {"set a = 1", CommandKind::Invalid, "", 0, 0},
    {"break main.as:5 if", CommandKind::Invalid, "", 0, 0},
    {"break if x", CommandKind::Invalid, "", 0, 0},
    {"q", CommandKind::Quit, "", 0, 0},
    {"quit", CommandKind::Quit, "", 0, 0},
    {"frobnicate", CommandKind::Invalid, "", 0, 0},
};
// Without this line the TEST_P above is only a pattern and none of its rows would run.
INSTANTIATE_TEST_SUITE_P(Debugger, CommandParsing, ::testing::ValuesIn(kParseCases));

// The commands that carry an expression for the host: the rest of the line as typed.
struct ExpressionCase {
    const char* text;
    CommandKind kind;
    const char* file; // break
    // Counted from 1 as typed; 0 where the command names no place.
    int line;
    // What stands left of the first '='. In s="a = b" that is s, and the second '=' stays in the
    // expression.
    const char* name; // set var
    // Outer blanks are trimmed, while inner blanks and quotes are kept: p  "a  b" + x with a blank
    // after it gives "a  b" + x. An empty string means that no expression was typed, which display
    // and break allow.
    const char* expression;
};

// The expression is not judged by the parser: "total / 0" passes, and "x == 1" is cut at the first
// '=' and leaves "= 1". In "break main.as:5 if if" the first if opens the condition and the second
// one is its text.
TEST(Debugger, ExpressionsAreTheRestOfTheLine) {
    const ExpressionCase cases[] = {
        {"print spins * 2", CommandKind::Print, "", 0, "", "spins * 2"},
        {"p  \"a  b\" + x ", CommandKind::Print, "", 0, "", "\"a  b\" + x"},
        {"display total / 0", CommandKind::Display, "", 0, "", "total / 0"},
        {"display", CommandKind::Display, "", 0, "", ""}, // every display, now
        {"set var spins = 50 * 2", CommandKind::SetVariable, "", 0, "spins", "50 * 2"},
        {"set variable s=\"a = b\"", CommandKind::SetVariable, "", 0, "s", "\"a = b\""},
        {"SET VAR x == 1", CommandKind::SetVariable, "", 0, "x", "= 1"}, // the host judges
        {"break main.as:5 if spins > 2", CommandKind::Break, "main.as", 5, "", "spins > 2"},
        {"b main.as:5 IF a", CommandKind::Break, "main.as", 5, "", "a"},
        {"break main.as:5 if if", CommandKind::Break, "main.as", 5, "", "if"},
        // "if" in a file name is part of it; the condition begins after the place.
        {"break my if.as:3", CommandKind::Break, "my if.as", 3, "", ""},
        {"break my if.as:3 if diff > 0", CommandKind::Break, "my if.as", 3, "", "diff > 0"},
        {"break \"my if.as\":3 if x", CommandKind::Break, "my if.as", 3, "", "x"},
        {"break iffy.as:2 if x", CommandKind::Break, "iffy.as", 2, "", "x"},
    };
    // All cases share one test, so the typed text is printed with every check; without it a
    // failure would not say which case it belongs to.
    for (const ExpressionCase& e : cases) {
        const Command c = parseCommand(e.text);
        EXPECT_EQ(c.kind, e.kind) << e.text << ": " << c.error;
        EXPECT_EQ(c.file, e.file) << e.text;
        EXPECT_EQ(c.line, e.line) << e.text;
        EXPECT_EQ(c.name, e.name) << e.text;
        EXPECT_EQ(c.expression, e.expression) << e.text;
    }
    // The numbers stay in the order typed and are not sorted: 3 comes before 1.
    EXPECT_EQ(parseCommand("undisplay 3 1").numbers, (std::vector<int>{3, 1}));
}

// The texts are compared whole, so a reworded usage line in the parser has to be changed here too.
TEST(Debugger, ValueCommandsSayHowTheyAreWritten) {
    EXPECT_EQ(parseCommand("p").error, "usage: print EXPRESSION");
    EXPECT_EQ(parseCommand("set var x").error, "usage: set var NAME = EXPRESSION");
    // The place is readable and only the condition is missing, yet the usage of the whole command
    // is shown.
    EXPECT_EQ(parseCommand("break a.as:1 if").error,
              "usage: break FILE:LINE [if CONDITION] (lines count from 1)");
    EXPECT_EQ(parseCommand("undisplay all").error,
              "usage: undisplay [N...] (without numbers: all displays)");
    EXPECT_EQ(parseCommand("info").error,
              "usage: info breakpoints | locals | variables | display | exception");
}

// Only the verb is quoted in the message; the argument 3 does not appear in it.
TEST(Debugger, UnknownCommandIsNamed) {
    EXPECT_EQ(parseCommand("frobnicate 3").error, "unknown command 'frobnicate' (try help)");
}

TEST(Debugger, DeleteTakesNumbersOrNone) {
    EXPECT_EQ(parseCommand("delete 2").numbers, std::vector<int>{2});
    // The parentheses are needed because the preprocessor would take the comma inside the braces
    // as the start of another macro argument. The list with one number above does without them.
    EXPECT_EQ(parseCommand("d 2 5").numbers, (std::vector<int>{2, 5}));
    EXPECT_TRUE(parseCommand("delete").numbers.empty()); // all of them
}

// Verbs are matched in any letter case, and the refusal of "RUN now" carries the lower-case form,
// run.
TEST(Debugger, RefusalsNameTheVerbAsTyped) {
    EXPECT_EQ(parseCommand("RUN now").error, "run takes no argument");
    EXPECT_EQ(parseCommand("delete all").error,
              "usage: delete [N...] (without numbers: all breakpoints)");
}

// An empty line does not itself count as repeatable, and neither does run, although it too sets a
// script going.
TEST(Debugger, AnEmptyLineRepeatsOnlyWhatGoesOnFromAStop) {
    for (const char* text : {"step", "next", "finish", "continue"})
        EXPECT_TRUE(repeatsOnEmptyLine(parseCommand(text))) << text;
    for (const char* text : {"run", "where", "list", "break a.as:1", "delete", "", "pause"})
        EXPECT_FALSE(repeatsOnEmptyLine(parseCommand(text))) << text;
}

// The answer depends on the arguments and not on the kind alone: list without a place and display
// without an expression need a stop, but "list a.as:3" and "display x" do not. A condition on a
// break does not make it wait either.
TEST(Debugger, CommandsThatWaitForAStoppedScript) {
    EXPECT_TRUE(needsStoppedScript(parseCommand("where")));
    EXPECT_TRUE(needsStoppedScript(parseCommand("step")));
    EXPECT_TRUE(needsStoppedScript(parseCommand("next")));
    EXPECT_TRUE(needsStoppedScript(parseCommand("finish")));
    EXPECT_TRUE(needsStoppedScript(parseCommand("continue")));
    EXPECT_TRUE(needsStoppedScript(parseCommand("list")));
    EXPECT_TRUE(needsStoppedScript(parseCommand("info exception")));
    EXPECT_FALSE(needsStoppedScript(parseCommand("list a.as:3"))); // a place of its own
    EXPECT_FALSE(needsStoppedScript(parseCommand("pause")));
    EXPECT_FALSE(needsStoppedScript(parseCommand("quit")));
    EXPECT_FALSE(needsStoppedScript(parseCommand("break a.as:1")));
    // The values come from the paused host; a display made meanwhile waits for the stop.
    for (const char* text :
         {"print x", "set var x = 1", "info locals", "info variables", "bt", "display"})
        EXPECT_TRUE(needsStoppedScript(parseCommand(text))) << text;
    for (const char* text : {"display x", "undisplay", "info display", "break a.as:1 if x"})
        EXPECT_FALSE(needsStoppedScript(parseCommand(text))) << text;
}

} // namespace
