// The script interpreter of kvorun: statement forms, control flow, errors, and the lines
// the rewriter writes (the real rewriter's output is executed).
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "instrument/encode_file.h"
#include "kvorun/machine_divide.h"
#include "kvorun/script_program.h"
#include "kvorun/script_runner.h"
#include "support/memory_files.h"
#include "support/rewrite_dir.h"

using namespace kvorun;

namespace {

using kvotest::MemoryFiles;

// Stands in for the debugger and the screen: the interpreter calls these overrides while a script
// runs, and the test reads the three records afterwards. Text, line reports and waits are kept in
// separate lists, so each list has its own order but says nothing about the order between them.
// All members are plain values, which lets run() hand a copy to its caller.
struct RecordingHost : ScriptHost {
    std::string output; // each mes as a line
    std::vector<std::pair<int32_t, int32_t>> lines;
    std::vector<int32_t> waits;
    // The line end is added here, not by the script, so a mes without an operand shows up as a
    // bare "\n" in the expected texts.
    void print(const std::string& text) override { output += text + "\n"; }
    void debugLine(int32_t file, int32_t line, ScriptState&) override {
        // The pair is stored exactly as the script passed it, file index first, with no check
        // against the files that were loaded.
        lines.push_back({file, line});
    }
    void wait(int32_t ticks) override { waits.push_back(ticks); }
};

// Runs main.as (with optional further files); returns the output, or "error: ..." text.
std::string run(const std::string& main, const std::map<std::string, std::string>& more = {},
                RecordingHost* hostOut = nullptr) {
    MemoryFiles files;
    files.files = more;
    // Set after the further files are copied in, so the main argument wins over any "main.as"
    // among them.
    files.files["main.as"] = main;
    Program program;
    std::string error;
    // A load error returns before anything runs, so its text stands alone, and hostOut is left
    // untouched. This is how the tables tell the two kinds of error apart: a load error has no
    // output in front of it, while a run-time error follows whatever the script printed earlier.
    if (!loadProgram("main.as", files, program, error)) return "error: " + error;
    RecordingHost host;
    RunResult result = runProgram(program, host);
    // Copied before the result is looked at, so the caller gets the records of a script that
    // stopped with an error as well.
    if (hostOut) *hostOut = host;
    if (!result.ok) return host.output + "error: " + result.error;
    return host.output;
}

// Shared by most tables of this file. The pointers refer to string literals, which live as long as
// the program; a script put together at run time needs a type that owns its text, as DeepCase
// does.
struct Case {
    const char* what;
    const char* script;
    const char* expected;
};

// The fixture is empty because its name is all it contributes: TEST_P and INSTANTIATE_TEST_SUITE_P
// are tied together through it. Each table gets a class of its own so that its rows run under one
// test body and not under those of the other tables.
class StatementForms : public ::testing::TestWithParam<Case> {};

TEST_P(StatementForms, PrintWhatTheScriptComputes) {
    EXPECT_EQ(run(GetParam().script), GetParam().expected) << GetParam().what;
}

// Rows to check by hand when changing the parser: the compound assignments take a through 10, 15,
// 12, 13, 12 and 13; $ff+0x10 is 255+16, so 271. Division rounds toward zero, which makes -7/2
// give -3, and the remainder takes the sign of the left operand, so -7\3 gives -1. A single =
// inside an expression compares, and its result is the int 1 or 0.
const Case kStatementCases[] = {
    {"mes with text and with an expression", "mes \"hello\"\nmes 1+2*3\n", "hello\n7\n"},
    {"text joined with numbers", "x=4:mes \"x=\"+x+\"!\"\n", "x=4!\n"},
    {"statements separated by colons", "a=1:b=2:mes a+b\n", "3\n"},
    {"compound assignment, ++ and --", "a=10:a+=5:a-=3:a++:a--:a++:mes a\n", "13\n"},
    {"division truncates, remainder keeps the sign", "mes 7/2:mes -7/2:mes 7\\3:mes -7\\3\n",
     "3\n-3\n1\n-1\n"},
    {"parentheses and unary minus", "mes -(2+3)*2\n", "-10\n"},
    {"comparisons give 1 or 0", "mes 1=1:mes 1==2:mes 1!=2:mes 2<1:mes 2>1:mes 2<=2:mes 3>=4\n",
     "1\n0\n1\n0\n1\n1\n0\n"},
    {"& and | on comparisons", "a=3:mes a>1 & a<5:mes a<1 | a=3\n", "1\n1\n"},
    {"hexadecimal constants", "mes $ff+0x10\n", "271\n"},
    {"unset variables read 0; names ignore case", "Abc=5:mes abc:mes zzz\n", "5\n0\n"},
    {"comments after ; and //", "mes 1 ; a note\nmes 2 // another: mes 3\n; mes 4\n", "1\n2\n"},
    {"a ; inside text is text", "mes \"a;b//c\"\n", "a;b//c\n"},
    {"escapes in text", "mes \"say \\\"hi\\\"\"\n", "say \"hi\"\n"},
    {"directives other than include are skipped", "#define X 1\n  #cmpopt x\nmes 1\n", "1\n"},
    {"blank lines and blanks before statements", "\n\t  mes 1\n   \n", "1\n"},
    {"wrap-around arithmetic", "a=2147483647:a+=1:mes a\n", "-2147483648\n"},
    {"mes alone prints an empty line", "mes\nmes 1\n", "\n1\n"},
    {"CR LF line ends and a last line without one", "mes 1\r\nmes 2", "1\n2\n"},
    {"0x1A ends the text", "mes 1\n\x1ames 2\n", "1\n"},
    {"end stops the script", "mes 1:end:mes 2\nmes 3\n", "1\n"},
};
// TEST_P alone runs nothing; this line creates one test for each row. A new table needs its own
// such line, or its rows are never checked.
INSTANTIATE_TEST_SUITE_P(Interpreter, StatementForms, ::testing::ValuesIn(kStatementCases));

class ControlFlow : public ::testing::TestWithParam<Case> {};

TEST_P(ControlFlow, TakesThePathsTheScriptSays) {
    EXPECT_EQ(run(GetParam().script), GetParam().expected) << GetParam().what;
}

// Some rows fix what a jump does to loops. Leaving a repeat by goto keeps cnt readable, so the
// loop left at its third pass prints 2. In the row that enters the loop again, k reaches 3
// although each earlier pass abandoned the same repeat. A _d with nothing after its colon may
// stand between } and else without parting them; the rewriter needs this, since it puts a report
// on blank lines. A real statement there is an error, as kErrorCases shows.
const Case kControlCases[] = {
    {"goto forward and backward", "i=0\n*top\ni++\nif i<3 : goto *top\nmes i\n", "3\n"},
    {"gosub and return, nested",
     "gosub *a\nmes \"back\"\nend\n*a\nmes \"a\"\ngosub *b\nreturn\n*b\nmes \"b\"\nreturn\n",
     "a\nb\nback\n"},
    {"label followed by a statement after a blank", "goto *x\nmes 0\n*x mes 1\n", "1\n"},
    {"label followed by a colon", "*x:mes 1\n", "1\n"},
    {"labels ignore case", "goto *Here\nmes 0\n*HERE\nmes 1\n", "1\n"},
    {"one-line if runs the rest of the line",
     "a=1\nif a=1 : mes \"y\" : mes \"z\"\n"
     "if a=2 : mes \"n\" : mes \"n\"\nmes \"done\"\n",
     "y\nz\ndone\n"},
    {"one-line if with else", "a=2\nif a=1 : mes 1 : else : mes 2 : mes 3\nmes 4\n", "2\n3\n4\n"},
    {"block if, both ways", "a=1\nif a=1 {\n mes \"t\"\n}\nif a=2 {\n mes \"f\"\n}\nmes \"e\"\n",
     "t\ne\n"},
    {"} else { on one line", "a=0\nif a {\n mes 1\n} else {\n mes 2\n}\nmes 3\n", "2\n3\n"},
    {"else on its own line after }", "a=1\nif a {\n mes 1\n}\nelse {\n mes 2\n}\nmes 3\n",
     "1\n3\n"},
    {"else with a statement on its line", "a=0\nif a {\n mes 1\n}\nelse : mes 2\nmes 3\n",
     "2\n3\n"},
    {"a reported blank line between } and else", "if 0 {\n}\n_d 0,2:\nelse : mes 2\n", "2\n"},
    {"braces on one line", "a=5\nif a>3 { mes \"big\" } else { mes \"small\" }\n", "big\n"},
    {"nested blocks",
     "a=1:b=0\nif a {\n if b {\n  mes 1\n } else {\n  mes 2\n }\n} else {\n mes 3\n}\n", "2\n"},
    {"repeat with cnt", "repeat 3\nmes cnt\nloop\nmes \"after\"\n", "0\n1\n2\nafter\n"},
    {"repeat 0 skips its body", "repeat 0\nmes 1\nloop\nmes 2\n", "2\n"},
    {"nested repeat, cnt of the inner loop",
     "repeat 2\nrepeat 2\nmes cnt\nloop\nmes \"o\"+cnt\nloop\n", "0\n1\no0\n0\n1\no1\n"},
    {"repeat without a count, left by goto", "repeat\nif cnt=2 : goto *out\nloop\n*out\nmes cnt\n",
     "2\n"},
    {"a goto out of a loop, then the loop again",
     "k=0\n*again\nrepeat 5\nif cnt=1 : goto *next\nloop\n*next\nk++\nif k<3 : goto *again\n"
     "mes k\n",
     "3\n"},
    {"gosub inside a loop", "repeat 2\ngosub *s\nloop\nend\n*s\nmes cnt\nreturn\n", "0\n1\n"},
};
INSTANTIATE_TEST_SUITE_P(Interpreter, ControlFlow, ::testing::ValuesIn(kControlCases));

// The script passes file 7 and line -2, which match nothing that was loaded, to show that _d hands
// both numbers to the host unchecked and keeps a negative one. The statement after the colon still
// runs, and neither _d nor wait adds to the output.
TEST(Interpreter, WaitAndDebugGoToTheHost) {
    RecordingHost host;
    EXPECT_EQ(run("_d 0,0:wait 3\n_d 0,1:mes 1\n_d 7,-2\n", {}, &host), "1\n");
    // The braces build a list holding the single value 3, so exactly one wait with that argument
    // is expected, not three of them.
    EXPECT_EQ(host.waits, std::vector<int32_t>{3});
    const std::vector<std::pair<int32_t, int32_t>> expected{{0, 0}, {0, 1}, {7, -2}};
    EXPECT_EQ(host.lines, expected);
}

// An include acts as if its text stood in its place, so the same file named twice runs twice. In
// the second script the end is needed: without it, control would run on into the included text
// after the gosub came back, print 9 again and then stop at a return that has no gosub.
TEST(Interpreter, IncludedTextRunsWhereItIsIncluded) {
    EXPECT_EQ(
        run("mes 1\n#include \"a.as\"\nmes 3\n#INCLUDE \"a.as\" ; twice\n", {{"a.as", "mes 2\n"}}),
        "1\n2\n3\n2\n");
    // Labels are shared by all files.
    EXPECT_EQ(run("gosub *sub\nend\n#include \"lib.as\"\n", {{"lib.as", "*sub\nmes 9\nreturn\n"}}),
              "9\n");
}

// The map holds main.as next to its includes, because a row may have to name the wrong line in
// either. The expected text includes the output printed before the error, if the error comes at
// run time.
struct ErrorCase {
    const char* what;
    std::map<std::string, std::string> files;
    const char* expected;
};

class BadScripts : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(BadScripts, NameTheFileAndLine) {
    const ErrorCase& c = GetParam();
    // GetParam gives a const row, and operator[] on a map needs a changeable one, hence the copy.
    // The main text is taken out of it, since run() expects that apart from the further files.
    std::map<std::string, std::string> more = c.files;
    const std::string main = more["main.as"];
    more.erase("main.as");
    EXPECT_EQ(run(main, more), c.expected) << c.what;
}

// Line numbers in messages count from 1, while _d counts from 0: the fourth line of 001.ds reports
// itself as 3 and fails as 001.ds(4). Names appear in lower case, so the label written *A is
// reported as '*a'. An open block is blamed on the line that opened it, not on the end of the
// text. In the first row the mes 1 leaves no output because the unknown word is found while
// loading; return without gosub is found later, so there the 1 comes first.
const ErrorCase kErrorCases[] = {
    {"an unknown statement",
     {{"main.as", "mes 1\n  foo 3\n"}},
     "error: main.as(2): unknown statement 'foo'"},
    {"an unknown statement in an include",
     {{"main.as", "#include \"001.ds\"\n"}, {"001.ds", "\n\n\n_d 1,3:foo\n"}},
     "error: 001.ds(4): unknown statement 'foo'"},
    {"a statement that is not a word",
     {{"main.as", "mes 1\n123\n"}},
     "error: main.as(2): unknown statement '123'"},
    {"a missing include",
     {{"main.as", "\n#include \"gone.as\"\n"}},
     "error: main.as(2): cannot open include 'gone.as'"},
    {"an include with no name",
     {{"main.as", "#include sub.as\n"}},
     "error: main.as(1): #include without a file name"},
    {"a file that includes itself",
     {{"main.as", "#include \"main.as\"\n"}},
     "error: main.as(1): includes nested too deeply"},
    {"goto to an unknown label",
     {{"main.as", "mes 1\ngoto *nowhere\n"}},
     "error: main.as(2): unknown label '*nowhere'"},
    {"a label defined twice",
     {{"main.as", "*a\n*A\n"}},
     "error: main.as(2): label '*a' defined twice"},
    {"an unclosed brace",
     {{"main.as", "if 1 {\nmes 1\n"}},
     "error: main.as(1): '{' without a closing '}'"},
    {"a } too many", {{"main.as", "mes 1\n}\n"}}, "error: main.as(2): '}' without an open block"},
    {"repeat without loop",
     {{"main.as", "repeat 2\nmes 1\n"}},
     "error: main.as(1): repeat without loop"},
    {"loop without repeat", {{"main.as", "loop\n"}}, "error: main.as(1): loop without repeat"},
    {"else without if",
     {{"main.as", "mes 1\nelse : mes 2\n"}},
     "error: main.as(2): else without if"},
    {"else not right after the block",
     {{"main.as", "if 1 {\n}\nmes 1\nelse {\n}\n"}},
     "error: main.as(4): else without if"},
    {"a broken expression", {{"main.as", "a=(1+2\n"}}, "error: main.as(1): ')' expected"},
    {"text left after a statement",
     {{"main.as", "mes 1 2\n"}},
     "error: main.as(1): unexpected '2'"},
    {"an unclosed text", {{"main.as", "mes \"abc\n"}}, "error: main.as(1): closing '\"' missing"},
    {"return without gosub, at run time",
     {{"main.as", "mes 1\nreturn\n"}},
     "1\nerror: main.as(2): return without gosub"},
    {"text where a number is needed, at run time",
     {{"main.as", "a=1-\"x\"\n"}},
     "error: main.as(1): a number is needed here"},
    {"a broken debug statement",
     {{"main.as", "_d 1\n"}},
     "error: main.as(1): _d needs a file index and a line index"},
};
INSTANTIATE_TEST_SUITE_P(Interpreter, BadScripts, ::testing::ValuesIn(kErrorCases));

// ---- Values: ints, reals and texts --------------------------------------------------------

class Values : public ::testing::TestWithParam<Case> {};

// These rows test two rules together: in an operation the type of the left operand decides, and a
// variable takes the type of the value last assigned with a plain =.
TEST_P(Values, FollowTheLeftOperandAndTheLastAssignment) {
    EXPECT_EQ(run(GetParam().script), GetParam().expected) << GetParam().what;
}

// An int on the left cuts the real before the operation, not after it: 1<1.5 becomes 1<1 and gives
// 0, and 1=1.5 becomes 1=1 and gives 1. Compound assignment works the same way with the variable
// on the left, so i goes from 0 to 0+0 and then 0+1, ending at 1 and not at 2. A real divided by
// zero gives inf or nan, whereas an int division by zero ends the process, as the death test below
// shows.
const Case kValueCases[] = {
    {"real constants in every form", "mes 1.5:mes .5:mes 1e3:mes 2.5E-1:mes 1.:mes 0.0\n",
     "1.500000\n0.500000\n1000.000000\n0.250000\n1.000000\n0.000000\n"},
    {"reals print with six decimals", "mes 0.1+0.2:mes -1.5:mes 2.0/3:mes 1e20\n",
     "0.300000\n-1.500000\n0.666667\n100000000000000000000.000000\n"},
    {"an int on the left truncates the real on its right",
     "mes 1+0.5:mes 7/2.0:mes 3*1.9:mes 1<1.5:mes 1=1.5\n", "1\n3\n3\n0\n1\n"},
    {"a real on the left widens the int on its right",
     "mes 0.5+1:mes 7.0/2:mes 1.5>1:mes 5.5\\2:mes 1.5=1.5\n",
     "1.500000\n3.500000\n1\n1.500000\n1\n"},
    {"a real divided by zero is IEEE's", "mes 1.0/0:mes -1.0/0:mes 0.0/0:mes int(1.0/0)\n",
     "inf\n-inf\nnan\n-2147483648\n"},
    {"signs and ! on reals", "x=0.5:mes -x:mes !x:mes !0.0:mes -(-x)\n",
     "-0.500000\n0\n1\n0.500000\n"},
    {"a text on the left joins whatever follows", "mes \"a\"+1+2:mes \"r=\"+1.5:mes \"\"+\"\"\n",
     "a12\nr=1.500000\n\n"},
    {"texts compare equal or not; a number never equals a text",
     "mes \"ab\"=\"ab\":mes \"ab\"!=\"a\":mes 1=\"1\":mes \"1\"!=1\n", "1\n1\n0\n1\n"},
    {"the type follows the last assignment", "x=1:x=\"t\":mes x+1:x=2.5:mes x*2:x=7:mes x/2\n",
     "t1\n5.000000\n3\n"},
    {"compound assignment keeps the variable's type",
     "i=0:i+=0.5:i+=1.9:mes i:d=0.5:d+=1:d-=0.25:mes d:s=\"a\":s+=\"b\":s+=1:mes s\n",
     "1\n1.250000\nab1\n"},
    {"++ and -- on a real", "d=1.5:d++:d++:d--:mes d\n", "2.500000\n"},
    {"a real condition holds when it is not 0", "if 0.5 : mes \"y\"\nif 0.0 : mes \"n\"\n", "y\n"},
    {"repeat and wait take a real's integer part", "repeat 2.9\nmes cnt\nloop\n", "0\n1\n"},
    {"ints still wrap around", "a=2147483647:a++:mes a:mes -2147483648-1\n",
     "-2147483648\n2147483647\n"},
};
INSTANTIATE_TEST_SUITE_P(Interpreter, Values, ::testing::ValuesIn(kValueCases));

class Functions : public ::testing::TestWithParam<Case> {};

TEST_P(Functions, GiveWhatTheLanguageSays) {
    EXPECT_EQ(run(GetParam().script), GetParam().expected) << GetParam().what;
}

const Case kFunctionCases[] = {
    {"strlen counts bytes", "mes strlen(\"abc\"):mes strlen(\"\"):mes strlen(\"\x83\x41\")\n",
     "3\n0\n2\n"},
    {"strmid takes bytes from a start",
     "s=\"abcdef\":mes strmid(s,1,3):mes strmid(s,4,10):mes strmid(s,6,1)+\"|\"\n", "bcd\nef\n|\n"},
    {"strmid from -1 takes the last bytes", "mes strmid(\"abcdef\",-1,2):mes strmid(\"ab\",-1,5)\n",
     "ef\nab\n"},
    {"strmid with nothing to take",
     "mes strmid(\"abc\",0,0)+strmid(\"abc\",-2,1)+strmid(\"\",0,1)\n", "\n"},
    {"instr finds a part at or after its start",
     "s=\"abcabc\":mes instr(s,0,\"c\"):mes instr(s,3,\"c\"):mes instr(s,0,\"bc\")\n", "2\n5\n1\n"},
    {"instr that finds nothing",
     "mes instr(\"abc\",0,\"x\"):mes instr(\"abc\",4,\"a\"):mes instr(\"abc\",-1,\"a\")\n",
     "-1\n-1\n-1\n"},
    {"int of texts and reals",
     "mes int(\"12ab\"):mes int(\" -7\"):mes int(\"x\"):mes int(3.9):mes int(-3.9):mes int(1e10)\n",
     "12\n-7\n0\n3\n-3\n-2147483648\n"},
    {"double of texts and ints", "mes double(\"2.5\"):mes double(3):mes double(\"1e2x\")\n",
     "2.500000\n3.000000\n100.000000\n"},
    {"str writes a value as mes does", "mes str(5)+str(1.5):mes strlen(str(-12))\n",
     "51.500000\n3\n"},
    {"text to number and back", "s=\"41\":n=int(s)+1:s=str(n):mes s+\"!\"\n", "42!\n"},
    {"abs keeps the type", "mes abs(-3):mes abs(-2.5):mes abs(-2147483648)\n",
     "3\n2.500000\n-2147483648\n"},
    {"limit keeps a value within bounds",
     "mes limit(15,0,10):mes limit(-1,0,10):mes limit(5,0,10):mes limit(2.5,0,1)\n",
     "10\n0\n5\n1.000000\n"},
    {"length gives each dimension's size",
     "dim a,3,4:mes length(a):mes length2(a):mes length3(a):mes length4(a)\n", "3\n4\n0\n0\n"},
    {"length of a plain variable and of one never set", "x=1.5:mes length(x):mes length(zz)\n",
     "1\n1\n"},
    {"function names ignore case and take blanks", "mes STRLEN ( \"ab\" ) + Int( 1.5 )\n", "3\n"},
};
INSTANTIATE_TEST_SUITE_P(Interpreter, Functions, ::testing::ValuesIn(kFunctionCases));

class Arrays : public ::testing::TestWithParam<Case> {};

TEST_P(Arrays, HoldTheirElements) {
    EXPECT_EQ(run(GetParam().script), GetParam().expected) << GetParam().what;
}

// Indices left out count as 0, so a(1) and a(1,0) are the same element. In a(a(3)) the inner
// element is 9 and the outer one a(9) is 81. Assigning to the bare name depends on the type: an
// int into an int array changes element 0 and keeps the rest, hence 5+4=9, whereas a text replaces
// the whole array by a plain variable of length 1. Writing to an element converts a number to the
// type of the array, so 2.9 is stored as 2 in an int array and 3 as 3.000000 in a real one.
const Case kArrayCases[] = {
    {"dim makes zeros; elements are set and read",
     "dim a,3\na(0)=1:a(2)=3\nmes a(0)+a(1)+a(2):mes a(1)\n", "4\n0\n"},
    {"two dimensions, the first index running fastest",
     "dim a,3,2\na(2,1)=7:a(1)=5\nmes a(2,1):mes a(1,0):mes a(2,0)\n", "7\n5\n0\n"},
    {"four dimensions", "dim a,2,2,2,2\na(1,1,1,1)=5:a(1,0,1)=3\nmes a(1,1,1,1)+a(1,0,1,0)\n",
     "8\n"},
    {"indices are expressions", "dim a,10\nrepeat 10\na(cnt)=cnt*cnt\nloop\nmes a(a(3))\n", "81\n"},
    {"a real index is truncated; blanks before the parenthesis",
     "dim a,3\na (1) = 7\nmes a(1.9):mes a ( 1 )\n", "7\n7\n"},
    {"a plain variable is element 0 of itself", "x=5:mes x(0):x(0)=6:mes x\n", "5\n6\n"},
    {"an array's name alone is its element 0", "dim a,3\na(0)=9\nmes a+1\n", "10\n"},
    {"elements with += ++ -- and -=", "dim a,2\na(1)+=3:a(1)++:a(1)++:a(1)--:a(1)-=1\nmes a(1)\n",
     "3\n"},
    {"sdim: texts, the room first", "sdim s,64,3\ns(1)=\"b\":s(2)=\"c\"\nmes s(0)+s(1)+s(2)\n",
     "bc\n"},
    {"sdim with only the room is one text", "sdim t,16\nt=\"x\"+t\nmes t:mes length(t)\n",
     "x\n1\n"},
    {"ddim: reals", "ddim d,2\nd(1)=1:d(0)=0.5\nmes d(0)+d(1)\n", "1.500000\n"},
    {"an element keeps its array's type",
     "dim a,2\na(0)=2.9\nddim d,2\nd(0)=3\nmes a(0):mes d(0)\n", "2\n3.000000\n"},
    {"the same type into the name keeps the array",
     "dim a,3\na(2)=4:a=5\nmes a(0)+a(2):mes length(a)\n", "9\n3\n"},
    {"another type into the name makes a plain variable",
     "dim a,3\na(2)=4:a=\"t\"\nmes a:mes length(a)\n", "t\n1\n"},
    {"dim again makes the array anew", "dim a,2\na(1)=5\ndim a,4\nmes a(1):mes length(a)\n",
     "0\n4\n"},
    {"sizes are expressions", "n=2\ndim a,n*2,n+1\nmes length(a)*length2(a)\n", "12\n"},
    {"texts in arrays join and compare",
     "sdim s,8,2\ns(0)=\"ab\":s(1)=s(0)+\"c\"\nif s(1)=\"abc\" : mes strlen(s(1))\n", "3\n"},
};
INSTANTIATE_TEST_SUITE_P(Interpreter, Arrays, ::testing::ValuesIn(kArrayCases));

// Wrong indices and types stop the script at their line, after what it printed before;
// wrong forms are load errors.
const ErrorCase kValueErrorCases[] = {
    {"an index past the end",
     {{"main.as", "dim a,4\nmes 1\nmes a(5)\nmes 2\n"}},
     "1\nerror: main.as(3): index 5 out of range 0..3 of 'a'"},
    {"a negative index, assigned",
     {{"main.as", "dim a,4:a(-1)=1\n"}},
     "error: main.as(1): index -1 out of range 0..3 of 'a'"},
    {"an index past the second dimension",
     {{"main.as", "dim a,2,3\nmes a(1,3)\n"}},
     "error: main.as(2): index 3 out of range 0..2 of 'a' (dimension 2)"},
    {"an index past a plain variable",
     {{"main.as", "x=1\nmes x(1)\n"}},
     "error: main.as(2): index 1 out of range 0..0 of 'x'"},
    {"an index past a variable never set",
     {{"main.as", "y(1)=1\n"}},
     "error: main.as(1): index 1 out of range 0..0 of 'y'"},
    {"more indices than dimensions",
     {{"main.as", "dim a,2\nmes a(0,0)\n"}},
     "error: main.as(2): too many indices for 'a' (it has 1 dimension)"},
    {"the first error ends the line: no division runs after it",
     {{"main.as", "dim a,2\nmes a(9)+1/0\n"}},
     "error: main.as(2): index 9 out of range 0..1 of 'a'"},
    {"a text index",
     {{"main.as", "dim a,2\nmes a(\"1\")\n"}},
     "error: main.as(2): an index must be a number"},
    {"a text into an int array",
     {{"main.as", "dim a,2\na(1)=\"x\"\n"}},
     "error: main.as(2): a number is needed here"},
    {"a number into a text array",
     {{"main.as", "sdim s,8,2\ns(1)=5\n"}},
     "error: main.as(2): a text is needed here"},
    {"a number with a text on its right",
     {{"main.as", "x=1+\"a\"\n"}},
     "error: main.as(1): a number is needed here"},
    {"a text with - ",
     {{"main.as", "mes \"a\"-1\n"}},
     "error: main.as(1): a number is needed here"},
    {"texts do not order",
     {{"main.as", "mes \"a\"<\"b\"\n"}},
     "error: main.as(1): a number is needed here"},
    {"& on a real", {{"main.as", "mes 1.5&1\n"}}, "error: main.as(1): & and | need integers"},
    {"-= on a text",
     {{"main.as", "s=\"a\"\ns-=1\n"}},
     "error: main.as(2): a number is needed here"},
    {"a function given the wrong type",
     {{"main.as", "mes strlen(5)\n"}},
     "error: main.as(1): a text is needed here"},
    {"strmid given a text for a number",
     {{"main.as", "mes strmid(\"a\",\"b\",1)\n"}},
     "error: main.as(1): a number is needed here"},
    {"a size of 0", {{"main.as", "dim a,0\n"}}, "error: main.as(1): size 0 of 'a' is below 1"},
    {"a negative second size",
     {{"main.as", "ddim d,2,-3\n"}},
     "error: main.as(1): size -3 of 'd' is below 1"},
    {"a text as a size",
     {{"main.as", "dim a,\"2\"\n"}},
     "error: main.as(1): a number is needed here"},
    {"a text too long",
     {{"main.as", "s=\"x\"\nrepeat 30\ns=s+s\nloop\n"}},
     "error: main.as(3): a text longer than 16777216 bytes"},
    {"five indices", {{"main.as", "mes a(0,0,0,0,0)\n"}}, "error: main.as(1): at most 4 indices"},
    {"five indices, assigned",
     {{"main.as", "a(0,0,0,0,0)=1\n"}},
     "error: main.as(1): at most 4 indices"},
    {"dim with five sizes",
     {{"main.as", "dim a,1,1,1,1,1\n"}},
     "error: main.as(1): dim takes at most 4 sizes (an array has up to 4 dimensions)"},
    {"sdim with a room and five sizes",
     {{"main.as", "sdim s,8,1,1,1,1,1\n"}},
     "error: main.as(1): sdim takes at most 4 sizes (an array has up to 4 dimensions)"},
    {"dim without a size",
     {{"main.as", "dim a\n"}},
     "error: main.as(1): dim needs a size after the name"},
    {"dim without a name",
     {{"main.as", "ddim 3\n"}},
     "error: main.as(1): ddim needs a variable's name"},
    {"dim of cnt", {{"main.as", "dim cnt,2\n"}}, "error: main.as(1): cnt cannot be assigned"},
    {"dim of a statement word",
     {{"main.as", "dim mes,2\n"}},
     "error: main.as(1): 'mes' is a statement, not a variable"},
    {"a function's name assigned",
     {{"main.as", "Strlen=1\n"}},
     "error: main.as(1): 'strlen' is a function, not a variable"},
    {"a function without parentheses",
     {{"main.as", "mes strlen\n"}},
     "error: main.as(1): 'strlen' needs its arguments in parentheses"},
    {"a function with too few arguments",
     {{"main.as", "mes strmid(\"a\",1)\n"}},
     "error: main.as(1): strmid takes 3 arguments"},
    {"a function with too many",
     {{"main.as", "mes abs(1,2)\n"}},
     "error: main.as(1): abs takes 1 argument"},
    {"length of a value",
     {{"main.as", "mes length(1)\n"}},
     "error: main.as(1): length needs a variable's name"},
    {"an element without its closing parenthesis",
     {{"main.as", "a(1=2\n"}},
     "error: main.as(1): ')' expected"},
};
// BadScripts is instantiated a second time, which needs a prefix other than the first one's, so
// that the test names differ. Two rows deserve care. In mes a(9)+1/0 the index error must stop the
// evaluation, because the division would kill the test process. In the text that doubles, 24
// passes bring s to 16777216 bytes, the largest length allowed, and the next one is refused.
INSTANTIATE_TEST_SUITE_P(Values, BadScripts, ::testing::ValuesIn(kValueErrorCases));

// Sizes whose product overflows 32 or even 64 bits are refused before anything is made.
TEST(Interpreter, HugeArraysFailCleanly) {
    // 65536 x 65536 is 2 to the 32nd, which would be 0 in 32 bits and pass a simple comparison
    // with the bound; the four sizes of 2147483647 go past 64 bits as well. 4096 x 4097 is
    // 16781312, just above the bound of 16777216. The messages list the sizes and not their
    // product, so they can be written even where the product does not fit. The room of sdim, here
    // 1, is not among them.
    const Case cases[] = {
        {"two thousand million", "dim a,2000000000\n",
         "error: main.as(1): 'a' would have 2000000000 elements; an array holds at most "
         "16777216"},
        {"one element more than allowed", "ddim d,4096,4097\n",
         "error: main.as(1): 'd' would have 4096 x 4097 elements; an array holds at most "
         "16777216"},
        {"a product that wraps 32 bits", "dim a,65536,65536\n",
         "error: main.as(1): 'a' would have 65536 x 65536 elements; an array holds at most "
         "16777216"},
        {"four of the largest sizes", "sdim s,1,2147483647,2147483647,2147483647,2147483647\n",
         "error: main.as(1): 's' would have 2147483647 x 2147483647 x 2147483647 x 2147483647 "
         "elements; an array holds at most 16777216"},
        {"the array it replaces is kept", "dim a,3\na(2)=4\ndim a,2000000000\n",
         "error: main.as(3): 'a' would have 2000000000 elements; an array holds at most "
         "16777216"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.script), c.expected) << c.what;
}

// There are two separate bounds: the number of elements in one array, and the bytes taken by all
// variables together. The small limits make both reachable with a few elements, and the figures at
// the ends of the lines are the running total in bytes.
TEST(VariableStore, BoundsTheElementsOfAllArraysTogether) {
    StoreLimits limits;
    limits.arrayElements = 100;
    limits.elementBytes = 1000; // an int counts 4 bytes, a real 8, a text 32
    VariableStore store(limits);
    std::string error;
    const int32_t hundred[] = {100}, ten[] = {10}, two[] = {2};
    // make returns the number by which later calls address the variable, whereas find returns an
    // int, because it needs -1 for a name that does not exist. That is why the comparison below
    // casts.
    const size_t a = store.make("a"), b = store.make("b"), c = store.make("c");
    EXPECT_EQ(store.find("b"), static_cast<int>(b));
    EXPECT_EQ(store.find("zz"), -1);
    ASSERT_TRUE(store.dimension(a, ValueType::Real, hundred, 1, error)) << error; // 800
    // 800 bytes for the reals plus 10 texts of 32 bytes would make 1120, over the 1000 allowed.
    // The same ten elements as ints need 40 and fit, so it is the byte total that refuses here,
    // not the count.
    EXPECT_FALSE(store.dimension(b, ValueType::Text, ten, 1, error));             // +320
    EXPECT_EQ(error, "'b' would make the variables take more than 1000 bytes");
    ASSERT_TRUE(store.dimension(b, ValueType::Int, ten, 1, error)) << error; // 840
    // Made anew, an array's old elements no longer count.
    ASSERT_TRUE(store.dimension(a, ValueType::Int, two, 1, error)) << error;  // 48
    // Now a holds 2 ints (8 bytes) and b 10 ints (40), which leaves room for the 320 bytes of text
    // that were refused before. If the 800 bytes of the earlier a were still counted, this call
    // would fail.
    EXPECT_TRUE(store.dimension(c, ValueType::Text, ten, 1, error)) << error; // 368
    // 10 x 11 is 110 elements, over the 100 for one array, although as ints they would take only
    // 440 bytes. So this call reaches the other bound.
    const int32_t tooMany[] = {10, 11};
    EXPECT_FALSE(store.dimension(c, ValueType::Int, tooMany, 2, error));
    EXPECT_EQ(error, "'c' would have 10 x 11 elements; an array holds at most 100");
    EXPECT_EQ(store.at(c).type, ValueType::Text) << "a refused dim leaves the variable alone";
    EXPECT_EQ(store.at(c).count(), 10u);
}

// What a debugger will build on: a range of elements, one element set, and a version that
// tells a change without comparing values.
TEST(VariableStore, GivesRangesAndCountsEveryWrite) {
    VariableStore store;
    std::string error;
    const size_t a = store.make("a");
    // The version starts at 0, and each accepted dim or write adds 1: the dim makes it 1 and the
    // two element writes make it 3. A reader can keep the number it saw last and compare it to
    // learn whether the variable was written to since.
    EXPECT_EQ(store.at(a).version, 0u);
    const int32_t sizes[] = {3, 2};
    ASSERT_TRUE(store.dimension(a, ValueType::Int, sizes, 2, error));
    EXPECT_EQ(store.at(a).version, 1u);
    // With sizes 3 and 2 the first index runs fastest, so (2,1) lies at 2 + 1*3 = 5, the last of
    // the six elements. flatIndex turns the indices into the flat position that assignElement and
    // elements work with.
    const int32_t at21[] = {2, 1};
    size_t flat = 0;
    ASSERT_TRUE(flatIndex(store.at(a), "a", at21, 2, flat, error));
    EXPECT_EQ(flat, 5u);
    ASSERT_TRUE(store.assignElement(a, flat, Value::ofReal(7.9), error));
    ASSERT_TRUE(store.assignElement(a, 4, Value::ofInt(6), error));
    EXPECT_EQ(store.at(a).version, 3u);
    // Ten elements are asked for from position 4, but the array ends after 5, so the range is cut
    // to two. A start at 6, just past the end, gives an empty result and not an error. The second
    // value reads 7 because 7.9 was cut when it was stored in the int array.
    const std::vector<Value> tail = store.elements(a, 4, 10);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0].number, 6);
    EXPECT_EQ(tail[1].number, 7);
    EXPECT_TRUE(store.elements(a, 6, 1).empty());
    EXPECT_FALSE(store.assignElement(a, 0, Value::ofText("x"), error));
    EXPECT_EQ(store.at(a).version, 3u) << "a refused write is no write";
    const size_t s = store.make("s");
    ASSERT_TRUE(store.assign(s, Value::ofText("t"), error));
    EXPECT_EQ(store.at(s).version, 1u);
    // byName gives the numbers of the variables in the order of their names, not the names
    // themselves, so a caller can pass them straight to at().
    const std::vector<uint32_t> order{static_cast<uint32_t>(a), static_cast<uint32_t>(s)};
    EXPECT_EQ(store.byName(), order);
}

// Shift_JIS text (the tests' code page is 932): a two-byte character's second byte is part
// of it wherever the interpreter scans, in texts, names, labels and comments, and is never
// case-folded. \x95\x5c and \x8e\xa6 are two kanji, \x83\x5c a katakana; \x83\x41 and
// \x83\x61 two katakana that differ as 'A' and 'a' do; \xb1 a one-byte katakana.
class ShiftJisText : public ::testing::TestWithParam<Case> {};

// Comparing the raw bytes is enough to catch a split character: if the second byte were read as a
// backslash, the quote after it would be taken as escaped and the text would not close.
TEST_P(ShiftJisText, KeepsEachCharacterWhole) {
    EXPECT_EQ(run(GetParam().script), GetParam().expected) << GetParam().what;
}

// Some literals are broken in two because a hex escape in C++ takes every hex digit that follows:
// \x41 directly before B would be read as one longer number. In the row with strlen, s has 4 bytes
// in two characters. Searching for a backslash gives -1 although the second byte is 0x5C, since a
// match has to begin at a character; the second kanji is found at 2. The row after it has a real
// backslash behind the kanji, and that one is found at 2.
const Case kShiftJisCases[] = {
    {"a kanji whose second byte is a backslash", "mes \"\x95\x5c\x8e\xa6\"\n",
     "\x95\x5c\x8e\xa6\n"},
    {"a katakana ending in 0x5C ends at the quote", "mes \"\x83\x5c\"\n", "\x83\x5c\n"},
    {"after it, a join and a comment", "mes \"\x83\x5c\" + \"x\" ; \x83\x5c\" note\n",
     "\x83\x5c"
     "x\n"},
    {"two katakana apart only as A and a are two variables",
     "\x83\x41 = 1 : \x83\x61 = 2 : mes \x83\x41 : mes \x83\x61\n", "1\n2\n"},
    {"a name ending in 0x5C is no remainder", "\x83\x5c = 7 : mes \x83\x5c + 1\n", "8\n"},
    {"ASCII letters beside them still fold",
     "A\x83\x41"
     "B = 3 : mes a\x83\x41"
     "b\n",
     "3\n"},
    {"labels apart only as A and a", "goto *\x83\x41\n*\x83\x61\nmes 1\nend\n*\x83\x41\nmes 2\n",
     "2\n"},
    {"a label ending in 0x5C", "gosub *\x83\x5c\nend\n*\x83\x5c\nmes \"in\"\nreturn\n", "in\n"},
    {"escapes after a two-byte character", "mes \"\x95\x5c\\\"\x8e\xa6\\\\\"\n",
     "\x95\x5c\"\x8e\xa6\\\n"},
    {"a one-byte katakana leads nothing", "mes \"\xb1\\\\\"\n", "\xb1\\\n"},
    {"strlen, strmid and instr count bytes and match whole characters",
     "s = \"\x95\x5c\x8e\xa6\"\nmes strlen(s) : mes strmid(s, 2, 2)\n"
     "mes instr(s, 0, \"\\\\\") : mes instr(s, 0, \"\x8e\xa6\")\n",
     "4\n\x8e\xa6\n-1\n2\n"},
    {"instr finds the backslash that is one", "mes instr(\"\x95\x5c\\\\\", 0, \"\\\\\")\n", "2\n"},
    {"texts of them in an array", "sdim s, 8, 2 : s(1) = \"\x83\x5c\" : mes s(1) + s(0) + \"|\"\n",
     "\x83\x5c|\n"},
    {"a text left open after one is still an error", "mes \"\x83\x5c\n",
     "error: main.as(1): closing '\"' missing"},
};
INSTANTIATE_TEST_SUITE_P(Interpreter, ShiftJisText, ::testing::ValuesIn(kShiftJisCases));

// There is no line to blame when the main script itself cannot be opened, so this message has the
// bare name in front, without a number in parentheses.
TEST(Interpreter, MissingMainScript) {
    MemoryFiles files;
    Program program;
    std::string error;
    EXPECT_FALSE(loadProgram("nope.as", files, program, error));
    EXPECT_EQ(error, "nope.as: cannot open the script");
}

// Builds the long and deeply nested scripts below, which could not sensibly be written out. A
// count of 0 gives an empty text.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Owns its texts, unlike Case: the scripts are put together at run time, and a pointer into such a
// temporary string would be left dangling once the row was built.
struct DeepCase {
    const char* what;
    std::string script;
    std::string expected;
};

// Nesting deep enough to overflow the stack ends in a load error naming the line, not in a
// crash; the deepest nesting allowed still runs; a long chain of operators is no nesting.
TEST(Interpreter, DeepNestingIsALoadError) {
    const int kDeep = 100000;
    // Has to equal the nesting limit of the interpreter, for expressions as well as for blocks:
    // the rows check that 256 levels run and that 257 are refused. If that limit changes, this
    // number and the line numbers in the expected block errors change with it.
    const int kMax = 256;
    const DeepCase cases[] = {
        {"parentheses", "mes 1\nmes " + repeated("(", kDeep) + "1" + repeated(")", kDeep) + "\n",
         "error: main.as(2): expression nested too deeply"},
        {"unary minus", "a = " + repeated("-", kDeep) + "1\n",
         "error: main.as(1): expression nested too deeply"},
        {"unary not", "\nif " + repeated("!", kDeep) + "1 : mes 1\n",
         "error: main.as(2): expression nested too deeply"},
        {"indices of elements", "mes " + repeated("a(", kDeep) + "0" + repeated(")", kDeep) + "\n",
         "error: main.as(1): expression nested too deeply"},
        {"arguments of calls", "x = " + repeated("limit(0,", kDeep) + "0" + repeated(",1)", kDeep),
         "error: main.as(1): expression nested too deeply"},
        {"elements and calls as deep as allowed",
         "mes " + repeated("abs(a(", kMax / 2) + "0" + repeated("))", kMax / 2) + "\n", "0\n"},
        {"parentheses, one level too deep",
         "mes " + repeated("(", kMax + 1) + "1" + repeated(")", kMax + 1) + "\n",
         "error: main.as(1): expression nested too deeply"},
        {"parentheses and signs as deep as allowed",
         "mes " + repeated("(-", kMax / 2) + "7" + repeated(")", kMax / 2) + "\n", "7\n"},
        {"a long chain of operators", "mes 0" + repeated("+1", kDeep) + "\n", "100000\n"},
        {"a long chain of comparisons", "mes \"x\" + (1" + repeated(" = 1", kDeep) + ")\n", "x1\n"},
        {"if blocks", repeated("if 1 {\n", kDeep), "error: main.as(257): blocks nested too deeply"},
        {"repeat blocks", "mes 1\n" + repeated("repeat 1\n", kDeep),
         "error: main.as(258): blocks nested too deeply"},
        {"else blocks", repeated("if 0 {\n} else {\n", kDeep),
         "error: main.as(513): blocks nested too deeply"},
        {"blocks as deep as allowed",
         repeated("if 1 {\n", kMax / 2) + repeated("repeat 1\n", kMax / 2 - 1) + "repeat 2\n" +
             "mes cnt\n" + repeated("loop\n", kMax / 2) + repeated("}\n", kMax / 2),
         "0\n1\n"},
    };
    for (const DeepCase& c : cases) {
        const std::string got = run(c.script);
        // A wrong result could be hundreds of thousands of bytes long, so it is cut to 200 for the
        // failure message. The cut cannot hide an error, since every expected text here is shorter
        // than that.
        EXPECT_EQ(got.size() < 200 ? got : got.substr(0, 200), c.expected) << c.what;
    }
}

// Files that include each other several times multiply; loading them ends at 1024 files
// (the main script and 1023 includes), with an error at the include that would pass that.
TEST(Interpreter, IncludesAreBoundedInNumber) {
    // The included file counts its own runs in x, so the printed 1023 shows that each include was
    // loaded and executed, and not merely accepted.
    const std::map<std::string, std::string> counted{{"a.as", "x++\n"}};
    EXPECT_EQ(run(repeated("#include \"a.as\"\n", 1023) + "mes x\n", counted), "1023\n");
    EXPECT_EQ(run(repeated("#include \"a.as\"\n", 1024) + "mes x\n", counted),
              "error: main.as(1024): too many includes (more than 1023)");
    const std::map<std::string, std::string> multiplying{
        {"a.as", repeated("#include \"b.as\"\n", 200)},
        {"b.as", repeated("#include \"c.as\"\n", 200)},
        {"c.as", "mes 1\n"}};
    EXPECT_EQ(run(repeated("#include \"a.as\"\n", 200), multiplying),
              "error: b.as(17): too many includes (more than 1023)");
}

// The quotient is cut toward zero and the remainder takes the sign of the dividend: -7 is -3*2 -
// 1, and 7 is -3*-2 + 1. With rounding down, -7/2 would be -4 and the remainder 1.
TEST(MachineDivide, DividesLikeTheProcessor) {
    EXPECT_EQ(machineDivide(7, 2), 3);
    EXPECT_EQ(machineDivide(-7, 2), -3);
    EXPECT_EQ(machineRemainder(-7, 2), -1);
    EXPECT_EQ(machineRemainder(7, -2), 1);
}

TEST(MachineDivideDeathTest, ZeroDivisorFaults) {
    // The divide instruction runs: the process dies of the processor's fault, whatever the
    // sanitizers print on the way out.
    volatile int32_t zero = 0;
    // EXPECT_DEATH runs the statement in a child process, so the fault does not end the test run.
    // The divisor is volatile, which keeps the compiler from working out the division in advance;
    // it has to be read when the call is made.
    EXPECT_DEATH(machineDivide(1, zero), "");
    EXPECT_DEATH(machineRemainder(1, zero), "");
    // The same fault must come through the interpreter: a script dividing an int by zero dies like
    // a compiled program and does not get an error message with a line.
    EXPECT_DEATH(run("z=0\nmes 5/z\n"), "");
    // An int on the left truncates the real divisor: 0.5 is 0 there.
    EXPECT_DEATH(run("mes 5/0.5\n"), "");
}

// ---- The rewriter's output, executed ----------------------------------------------------

class Rewritten : public kvotest::RewriteDirTest {
  protected:
    // Encodes main.as, then runs 000.ds; returns its output and the lines it reported.
    std::string runInstrumented(RecordingHost& host) {
        // The rewriter has to run first, because it writes the 000.ds that is loaded below. A
        // failure returns a text that no test expects, so the comparison in the caller shows it.
        if (!encodeMain()) return "encode failed";
        const std::string out = outDir();
        // Reads real files, unlike MemoryFiles in the tests above, since the rewriter leaves its
        // output on disk.
        DiskFiles files;
        Program program;
        std::string error;
        if (!loadProgram(out + "/000.ds", files, program, error)) return "error: " + error;
        // The host comes from the caller, who looks at its line reports after the run. They are
        // what sets this run apart from the plain one, whose output should be the same.
        RunResult result = runProgram(program, host);
        return result.ok ? host.output : host.output + "error: " + result.error;
    }
    // Runs the source as it was written, with a host of its own that is dropped at the end: only
    // the output matters here, as the yardstick for the rewritten form.
    std::string runPlain() {
        DiskFiles files;
        Program program;
        std::string error;
        if (!loadProgram(dir_ + "/main.as", files, program, error)) return "error: " + error;
        RecordingHost host;
        RunResult result = runProgram(program, host);
        return result.ok ? host.output : host.output + "error: " + result.error;
    }
};

TEST_F(Rewritten, EveryLineFormRunsAsThePlainScriptDoes) {
    // Labels ended by a colon, a blank, a TAB and the end; else in each form the rewriter
    // writes (else{, else:, from "else {", "ELSE{", "else", "else mes"); } else {; one-line
    // if with else; repeat; gosub into an included file; directives; comments.
    write("main.as", "#define DEMO 1\n"
                     "\ta = 0\n"
                     "*top\n"
                     "  a += 1\n"
                     "  if a < 3 : goto *top\n"
                     "*show mes \"a=\" + a\n"
                     "*tab\tmes \"tab\"\n"
                     "if a = 3 {\n"
                     "    mes \"three\"\n"
                     "} else {\n"
                     "    mes \"not three\"\n"
                     "}\n"
                     "if a = 4 {\n"
                     "    mes \"four\"\n"
                     "}\n"
                     "ELSE{\n"
                     "    mes \"else brace\"\n"
                     "}\n"
                     "if a = 3 {\n"
                     "    mes \"then\"\n"
                     "}\n"
                     "else\tmes \"not shown\"\n"
                     "if a = 0 {\n"
                     "}\n"
                     "else\n"
                     "if 1 : mes \"one-line\" : else : mes \"never\"\n"
                     "   ; a comment line\n"
                     "repeat 2\n"
                     "    gosub *twice\n"
                     "loop\n"
                     "end\n"
                     "#include \"lib.as\"\n");
    write("lib.as", "*twice\n"
                    "\tmes \"cnt=\" + cnt\n"
                    "\treturn\n");
    // The loop at *top runs until a is 3, and control then falls through the labels *show and
    // *tab. Because a is 3, the block for 4 is skipped and its ELSE{ runs, while the else after
    // "then" is skipped. The two last lines come from lib.as, where cnt still belongs to the
    // repeat around the gosub.
    const std::string expected = "a=3\ntab\nthree\nelse brace\nthen\none-line\ncnt=0\ncnt=1\n";
    // The plain run is checked against the same text first. If it fails too, the fault lies in the
    // interpreter or in the expected text, and not in the rewriter.
    EXPECT_EQ(runPlain(), expected);
    RecordingHost host;
    EXPECT_EQ(runInstrumented(host), expected);
    // Every executed line reported its own index, main.as as file 0 and lib.as as file 1.
    ASSERT_GE(host.lines.size(), 3u);
    EXPECT_EQ(host.lines[0], std::make_pair(0, 1)); // line 0 is a directive: no report
    EXPECT_EQ(host.lines[1], std::make_pair(0, 2)); // *top
    bool sawInclude = false;
    for (const auto& l : host.lines) {
        EXPECT_TRUE(l.first == 0 || l.first == 1);
        EXPECT_NE(l, std::make_pair(0, 0));  // the directive line
        EXPECT_NE(l, std::make_pair(0, 32)); // the include line
        // Index 1 in lib.as is the line with mes, which runs when the gosub gets there. Seeing it
        // proves that an included file is rewritten as well and reports under its own file number.
        if (l == std::make_pair(1, 1)) sawInclude = true;
    }
    EXPECT_TRUE(sawInclude);
}

TEST_F(Rewritten, ReportsEachLineBeforeItRuns) {
    write("main.as", "mes 1\n\n*l mes 2\nif 1 {\n}\nelse{\n}\n");
    RecordingHost host;
    EXPECT_EQ(runInstrumented(host), "1\n2\n");
    const std::vector<std::pair<int32_t, int32_t>> expected{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}};
    EXPECT_EQ(host.lines, expected); // the else line is skipped: its block is not taken
}

struct RewriteCase {
    const char* what;
    const char* main;
    const char* expected;
};

// Small sources whose rewritten form differs from the plain one in a single line form.
TEST_F(Rewritten, SingleLineFormsRunAsThePlainScriptDoes) {
    // The expected output is the same for both runs of a row, and the script is kept short so that
    // a failure points to one form. An else alone on its line governs nothing, the statement after
    // a tab belongs to the else, and an include name without its closing quote ends with the line.
    const RewriteCase cases[] = {
        {"a label ended by a TAB", "goto *a\nmes 0\n*a\tmes 1\n", "1\n"},
        {"a label ended by the end of the text", "goto *a\nmes 0\n*a", ""},
        {"else as the last piece, without a line end", "if 1 {\nmes 1\n}\nelse", "1\n"},
        {"else with blanks and a statement", "if 0 {\n}\n  else  \tmes 2\nmes 3\n", "2\n3\n"},
        {"ELSE { with a brace after blanks", "if 0 {\n}\nELSE {\nmes 2\n}\n", "2\n"},
        {"else{ with a statement after the brace", "if 0 {\n}\nelse{ mes 2 }\n", "2\n"},
        {"an include in another letter case", "#INCLUDE \"b.as\"\nmes 2\n", "1\n2\n"},
        {"#includex counts as an include", "#includex \"b.as\"\n", "1\n"},
        {"an include without its closing quote", "#include \"b.as\n", "1\n"},
        {"a blank line and a comment line", "\n   \n; note\nmes 1\n", "1\n"},
    };
    // Written once for all the rows that include it; main.as is written anew for each row, and the
    // rewriter runs again on it.
    write("b.as", "mes 1\n");
    for (const RewriteCase& c : cases) {
        write("main.as", c.main);
        EXPECT_EQ(runPlain(), c.expected) << c.what << " (plain)";
        // A fresh host for each row, because print appends to the output and the text of earlier
        // rows would otherwise be compared as well.
        RecordingHost host;
        EXPECT_EQ(runInstrumented(host), c.expected) << c.what << " (instrumented)";
    }
}

} // namespace
