// The debugger's command parser.
#include <gtest/gtest.h>

#include "kvodbg/cli/command_help.h"
#include "kvodbg/cli/command_parser.h"

using namespace kvodbg;

namespace {

// Checks how one typed line becomes a Command, and what the debugger derives from that Command. A
// table of lines runs through parseCommand as a parameterized test for kind, place and number; a
// second table covers the commands that carry an expression. The remaining tests pin the exact
// refusal texts, the number lists and defaults, and the agreement between help and the parser's
// verbs. The last two feed parsed commands to repeatedOnEmptyLine and needsStoppedScript, whose
// answers depend on the arguments as well as on the verb.
struct ParseCase {
    const char* text;
    CommandKind kind;
    // Empty when the line names no file, and also when the command is refused.
    const char* file;
    // Lines count from 1, so 0 can stand for no line given.
    int line;
    // Nonzero only for sleep; the numbers of delete, enable and the like go to Command::numbers,
    // which this table does not compare.
    int number;
};

// The fixture holds no state; it exists so that each row of the table runs and fails as a test of
// its own.
class CommandParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandParsing, ReadsWhatWasTyped) {
    const ParseCase& p = GetParam();
    const Command c = parseCommand(p.text);
    // The parser's error text is printed too, so a line refused by surprise says why.
    EXPECT_EQ(c.kind, p.kind) << p.text << ": " << c.error;
    EXPECT_EQ(c.file, p.file) << p.text;
    EXPECT_EQ(c.line, p.line) << p.text;
    EXPECT_EQ(c.number, p.number) << p.text;
}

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
    {"next 2", CommandKind::Next, "", 0, 0}, // count: below
    {"next x", CommandKind::Invalid, "", 0, 0},
    {"step 0", CommandKind::Invalid, "", 0, 0},
    // A line alone is one of the current file (the file stays empty).
    {"break 12", CommandKind::Break, "", 12, 0},
    {"tbreak 3", CommandKind::Break, "", 3, 0},
    {"tb u.as:2", CommandKind::Break, "u.as", 2, 0},
    {"break 0", CommandKind::Invalid, "", 0, 0},
    {"list 7", CommandKind::List, "", 7, 0},
    {"until", CommandKind::Until, "", 0, 0},
    {"u 9", CommandKind::Until, "", 9, 0},
    {"until a.as:4", CommandKind::Until, "a.as", 4, 0},
    {"until here", CommandKind::Invalid, "", 0, 0},
    {"kill", CommandKind::Kill, "", 0, 0},
    {"k now", CommandKind::Invalid, "", 0, 0},
    {"enable", CommandKind::Enable, "", 0, 0},
    {"disable 1 3", CommandKind::Disable, "", 0, 0},
    {"disable once", CommandKind::Invalid, "", 0, 0},
    {"condition 2", CommandKind::Condition, "", 0, 0},
    {"condition", CommandKind::Invalid, "", 0, 0},
    {"condition x > 1", CommandKind::Invalid, "", 0, 0},
    {"up", CommandKind::Up, "", 0, 0},
    {"down 2", CommandKind::Down, "", 0, 0},
    {"frame", CommandKind::Frame, "", 0, 0},
    {"f 1", CommandKind::Frame, "", 0, 0},
    {"frame -1", CommandKind::Invalid, "", 0, 0},
    {"info frame", CommandKind::InfoFrame, "", 0, 0},
    {"help break", CommandKind::Help, "", 0, 0},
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
    {"set var a (2) = 1", CommandKind::Invalid, "", 0, 0}, // a name, a blank, then more
    {"info watchpoints", CommandKind::InfoWatchpoints, "", 0, 0},
    {"info watch", CommandKind::InfoWatchpoints, "", 0, 0},
    {"break main.as:5 if", CommandKind::Invalid, "", 0, 0},
    {"break if x", CommandKind::Invalid, "", 0, 0},
    {"q", CommandKind::Quit, "", 0, 0},
    {"quit", CommandKind::Quit, "", 0, 0},
    {"frobnicate", CommandKind::Invalid, "", 0, 0},
};
// Without this the rows would never run: a TEST_P body needs an instantiation to supply its
// parameters.
INSTANTIATE_TEST_SUITE_P(Debugger, CommandParsing, ::testing::ValuesIn(kParseCases));

// The commands that carry an expression for the host: the rest of the line as typed.
struct ExpressionCase {
    const char* text;
    CommandKind kind;
    const char* file; // break
    int line;
    const char* name; // set var
    // The outer blanks are trimmed and the inner ones kept: "p  \"a  b\" + x " leaves "\"a  b\" +
    // x", with both blanks inside the quotes.
    const char* expression;
};

TEST(Debugger, ExpressionsAreTheRestOfTheLine) {
    // An assignment is split at its first equals sign. So "SET VAR x == 1" gives the name x and
    // the expression "= 1", and the sign inside the quotes of s=\"a = b\" stays in the value. In
    // "if if" the first word opens the condition and the second is the condition itself.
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
        {"break 7 if n == 2", CommandKind::Break, "", 7, "", "n == 2"},
        {"watch total * 2", CommandKind::Watch, "", 0, "", "total * 2"},
        {"ptype a(1, 2)", CommandKind::Ptype, "", 0, "", "a(1, 2)"},
        {"whatis s", CommandKind::Whatis, "", 0, "", "s"},
        // One element of an array may be set, its indexes as the language writes them.
        {"set var a(2) = 5", CommandKind::SetVariable, "", 0, "a(2)", "5"},
        {"set var grid(1, 2) = x + 1", CommandKind::SetVariable, "", 0, "grid(1, 2)", "x + 1"},
    };
    for (const ExpressionCase& e : cases) {
        const Command c = parseCommand(e.text);
        EXPECT_EQ(c.kind, e.kind) << e.text << ": " << c.error;
        EXPECT_EQ(c.file, e.file) << e.text;
        EXPECT_EQ(c.line, e.line) << e.text;
        // Empty for everything but set var, where an indexed element such as "grid(1, 2)" counts
        // as the name, with its inner blank kept.
        EXPECT_EQ(c.name, e.name) << e.text;
        EXPECT_EQ(c.expression, e.expression) << e.text;
    }
    // The numbers stay in the order typed, 3 before 1, and are not sorted.
    EXPECT_EQ(parseCommand("undisplay 3 1").numbers, (std::vector<int>{3, 1}));
}

TEST(Debugger, ValueCommandsSayHowTheyAreWritten) {
    // The short form p is answered with the usage of the full verb, print.
    EXPECT_EQ(parseCommand("p").error, "usage: print EXPRESSION");
    EXPECT_EQ(parseCommand("set var x").error, "usage: set var NAME = EXPRESSION");
    // An "if" with nothing after it refuses the whole command; taking it as a plain breakpoint
    // would stop where the user meant to set a condition.
    EXPECT_EQ(parseCommand("break a.as:1 if").error,
              "usage: break [FILE:]LINE [if CONDITION] (lines count from 1)");
    // The word "all" is not accepted: leaving the numbers out is how all displays are meant.
    EXPECT_EQ(parseCommand("undisplay all").error,
              "usage: undisplay [N...] (without numbers: all displays)");
    EXPECT_EQ(parseCommand("info").error,
              "usage: info breakpoints | watchpoints | locals | variables | display | frame | "
              "exception");
    EXPECT_EQ(parseCommand("watch").error, "usage: watch EXPRESSION");
    EXPECT_EQ(parseCommand("ptype").error, "usage: ptype EXPRESSION");
}

TEST(Debugger, UnknownCommandIsNamed) {
    // Only the verb is quoted, not its argument 3.
    EXPECT_EQ(parseCommand("frobnicate 3").error, "unknown command 'frobnicate' (try help)");
}

TEST(Debugger, DeleteTakesNumbersOrNone) {
    // The braces make a list with the one element 2, not a list of two zeros.
    EXPECT_EQ(parseCommand("delete 2").numbers, std::vector<int>{2});
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(parseCommand("d 2 5").numbers, (std::vector<int>{2, 5}));
    // Since an empty list means every breakpoint, an argument that is no valid number has to be
    // refused, as "delete -1" is in the table above; dropping it silently would turn the command
    // into one that deletes them all.
    EXPECT_TRUE(parseCommand("delete").numbers.empty()); // all of them
}

// Every verb the parser reads has its entry in help, in the same order; help COMMAND takes
// a short form too, and names a command it does not know.
TEST(Debugger, HelpKnowsEveryCommand) {
    // Compares names and order at once, so a verb added to the parser alone, or to help alone,
    // fails here.
    EXPECT_EQ(helpTopics(), verbNames());
    const std::string all = helpText();
    // The search text starts with a line break and two blanks, so a verb mentioned in the middle
    // of another entry's description does not count as its own entry.
    for (const std::string& name : verbNames())
        EXPECT_NE(all.find("\n  " + name), std::string::npos) << name;
    // Comparing the two texts shows that a short form leads to the entry of its full verb.
    EXPECT_EQ(helpText("bt"), helpText("backtrace"));
    // rfind with position 0 can match only at the very start, so this tests that the text begins
    // with the usage line, whatever follows it.
    EXPECT_EQ(helpText("tbreak").rfind("usage: tbreak [FILE:]LINE [if COND]\n", 0), 0u);
    // Help texts end with a line break, while the parser's error texts have none.
    EXPECT_EQ(helpText("frobnicate"), "no command 'frobnicate' (help lists them)\n");
}

TEST(Debugger, RefusalsNameTheVerbAsTyped) {
    // Typed in capitals, the verb comes back in lower case.
    EXPECT_EQ(parseCommand("RUN now").error, "run takes no argument");
    EXPECT_EQ(parseCommand("delete all").error,
              "usage: delete [N...] (without numbers: all breakpoints)");
}

// Counts, frame numbers, a breakpoint's number and condition, tbreak, help's topic.
TEST(Debugger, TheArgumentsOfGdbsForms) {
    const struct {
        const char* text;
        // The defaults are count 1 and frame -1. Zero cannot mean "no frame given", because "frame
        // 0" is a valid request; a bare "frame" leaves -1.
        int count, frame;
        // Sets tbreak apart from break, since both parse to the kind Break.
        bool temporary;
    } counted[] = {
        {"step 3", 3, -1, false},  {"s", 1, -1, false},       {"next 12", 12, -1, false},
        {"c 4", 4, -1, false},     {"up 2", 2, -1, false},    {"down", 1, -1, false},
        {"frame 0", 1, 0, false},  {"frame", 1, -1, false},   {"f 3", 1, 3, false},
        {"tbreak 4", 1, -1, true}, {"break 4", 1, -1, false},
    };
    for (const auto& e : counted) {
        const Command c = parseCommand(e.text);
        EXPECT_EQ(c.count, e.count) << e.text;
        EXPECT_EQ(c.frame, e.frame) << e.text;
        EXPECT_EQ(c.temporary, e.temporary) << e.text;
    }
    // The blanks after the number and at the end are not part of the condition.
    const Command cond = parseCommand("condition 3  total > 2 ");
    EXPECT_EQ(cond.numbers, std::vector<int>{3});
    EXPECT_EQ(cond.expression, "total > 2");
    // A number without a condition is accepted and leaves the expression empty, while "condition"
    // without a number is refused in the table above.
    EXPECT_EQ(parseCommand("condition 3").expression, ""); // no condition any more
    const Command tb = parseCommand("tbreak 5 if x");
    EXPECT_TRUE(tb.temporary);
    EXPECT_EQ(tb.line, 5);
    EXPECT_EQ(tb.expression, "x");
    // Although it shares the kind Break, tbreak is refused with a usage line under its own name.
    EXPECT_EQ(parseCommand("tbreak").error,
              "usage: tbreak [FILE:]LINE [if CONDITION] (lines count from 1)");
    EXPECT_EQ(parseCommand("disable x").error,
              "usage: disable [N...] (without numbers: all breakpoints)");
    // The topic is put in lower case but stays the short form; helpText finds the full verb.
    EXPECT_EQ(parseCommand("Help BT").topic, "bt");
    EXPECT_EQ(parseCommand("help").topic, "");
    EXPECT_EQ(parseCommand("d 2 5").numbers, (std::vector<int>{2, 5}));
    EXPECT_EQ(parseCommand("enable 4 1").numbers, (std::vector<int>{4, 1}));
}

TEST(Debugger, AnEmptyLineRepeatsWhatGoesOnFromAStopAndAList) {
    for (const char* text : {"step", "next 2", "finish", "continue", "until", "until 5"}) {
        const Command c = parseCommand(text);
        const Command again = repeatedOnEmptyLine(c);
        EXPECT_EQ(again.kind, c.kind) << text;
        EXPECT_EQ(again.count, c.count) << text;
        EXPECT_EQ(again.line, c.line) << text;
    }
    // A list goes on from where the last one ended, wherever it began.
    for (const char* text : {"list", "list 30", "list a.as:4"}) {
        const Command again = repeatedOnEmptyLine(parseCommand(text));
        EXPECT_EQ(again.kind, CommandKind::List) << text;
        EXPECT_EQ(again.line, 0) << text;
    }
    // An empty line after any of these must do nothing: a stray Enter should not start the script
    // again or delete breakpoints. The empty text stands for a second empty line in a row.
    for (const char* text : {"run", "where", "break a.as:1", "delete", "", "pause", "up", "kill"})
        EXPECT_EQ(repeatedOnEmptyLine(parseCommand(text)).kind, CommandKind::Empty) << text;
}

TEST(Debugger, CommandsThatWaitForAStoppedScript) {
    EXPECT_TRUE(needsStoppedScript(parseCommand("where")));
    EXPECT_TRUE(needsStoppedScript(parseCommand("step")));
    EXPECT_TRUE(needsStoppedScript(parseCommand("next")));
    EXPECT_TRUE(needsStoppedScript(parseCommand("finish")));
    EXPECT_TRUE(needsStoppedScript(parseCommand("continue")));
    // Without a place, list depends on where the script stopped; "list 4" below brings its own
    // line and does not.
    EXPECT_TRUE(needsStoppedScript(parseCommand("list")));
    EXPECT_TRUE(needsStoppedScript(parseCommand("info exception")));
    // These work from the current stop and its frames, with or without a number.
    for (const char* text : {"until", "until 4", "up", "down", "frame", "info frame"})
        EXPECT_TRUE(needsStoppedScript(parseCommand(text))) << text;
    // Breakpoints can be changed while the script runs or before it starts, and kill and run must
    // not wait for a stop.
    for (const char* text : {"kill", "run", "enable", "condition 1 x", "tbreak 3", "list 4"})
        EXPECT_FALSE(needsStoppedScript(parseCommand(text))) << text;
    EXPECT_FALSE(needsStoppedScript(parseCommand("list a.as:3"))); // a place of its own
    // Pause is what brings a running script to a stop, so it cannot require one.
    EXPECT_FALSE(needsStoppedScript(parseCommand("pause")));
    EXPECT_FALSE(needsStoppedScript(parseCommand("quit")));
    EXPECT_FALSE(needsStoppedScript(parseCommand("break a.as:1")));
    // The values come from the paused host; a display made meanwhile waits for the stop.
    for (const char* text :
         {"print x", "set var x = 1", "info locals", "info variables", "bt", "display"})
        EXPECT_TRUE(needsStoppedScript(parseCommand(text))) << text;
    // An expression alone does not require a stop: "display x" and a breakpoint's condition are
    // only recorded now. A bare "display" shows values at once and so is in the list above.
    for (const char* text : {"display x", "undisplay", "info display", "break a.as:1 if x"})
        EXPECT_FALSE(needsStoppedScript(parseCommand(text))) << text;
}

} // namespace
