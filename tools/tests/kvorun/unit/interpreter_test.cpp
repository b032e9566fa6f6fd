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

struct RecordingHost : ScriptHost {
    std::string output; // each mes as a line
    std::vector<std::pair<int32_t, int32_t>> lines;
    std::vector<int32_t> waits;
    void print(const std::string& text) override { output += text + "\n"; }
    void debugLine(int32_t file, int32_t line, ScriptState&) override {
        lines.push_back({file, line});
    }
    void wait(int32_t ticks) override { waits.push_back(ticks); }
};

// Runs main.as (with optional further files); returns the output, or "error: ..." text.
std::string run(const std::string& main, const std::map<std::string, std::string>& more = {},
                RecordingHost* hostOut = nullptr) {
    MemoryFiles files;
    files.files = more;
    files.files["main.as"] = main;
    Program program;
    std::string error;
    if (!loadProgram("main.as", files, program, error)) return "error: " + error;
    RecordingHost host;
    RunResult result = runProgram(program, host);
    if (hostOut) *hostOut = host;
    if (!result.ok) return host.output + "error: " + result.error;
    return host.output;
}

struct Case {
    const char* what;
    const char* script;
    const char* expected;
};

class StatementForms : public ::testing::TestWithParam<Case> {};

TEST_P(StatementForms, PrintWhatTheScriptComputes) {
    EXPECT_EQ(run(GetParam().script), GetParam().expected) << GetParam().what;
}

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
INSTANTIATE_TEST_SUITE_P(Interpreter, StatementForms, ::testing::ValuesIn(kStatementCases));

class ControlFlow : public ::testing::TestWithParam<Case> {};

TEST_P(ControlFlow, TakesThePathsTheScriptSays) {
    EXPECT_EQ(run(GetParam().script), GetParam().expected) << GetParam().what;
}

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

TEST(Interpreter, WaitAndDebugGoToTheHost) {
    RecordingHost host;
    EXPECT_EQ(run("_d 0,0:wait 3\n_d 0,1:mes 1\n_d 7,-2\n", {}, &host), "1\n");
    EXPECT_EQ(host.waits, std::vector<int32_t>{3});
    const std::vector<std::pair<int32_t, int32_t>> expected{{0, 0}, {0, 1}, {7, -2}};
    EXPECT_EQ(host.lines, expected);
}

TEST(Interpreter, IncludedTextRunsWhereItIsIncluded) {
    EXPECT_EQ(
        run("mes 1\n#include \"a.as\"\nmes 3\n#INCLUDE \"a.as\" ; twice\n", {{"a.as", "mes 2\n"}}),
        "1\n2\n3\n2\n");
    // Labels are shared by all files.
    EXPECT_EQ(run("gosub *sub\nend\n#include \"lib.as\"\n", {{"lib.as", "*sub\nmes 9\nreturn\n"}}),
              "9\n");
}

struct ErrorCase {
    const char* what;
    std::map<std::string, std::string> files;
    const char* expected;
};

class BadScripts : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(BadScripts, NameTheFileAndLine) {
    const ErrorCase& c = GetParam();
    std::map<std::string, std::string> more = c.files;
    const std::string main = more["main.as"];
    more.erase("main.as");
    EXPECT_EQ(run(main, more), c.expected) << c.what;
}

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
     {{"main.as", "a=\"x\"\n"}},
     "error: main.as(1): a number is needed here"},
    {"a broken debug statement",
     {{"main.as", "_d 1\n"}},
     "error: main.as(1): _d needs a file index and a line index"},
};
INSTANTIATE_TEST_SUITE_P(Interpreter, BadScripts, ::testing::ValuesIn(kErrorCases));

TEST(Interpreter, MissingMainScript) {
    MemoryFiles files;
    Program program;
    std::string error;
    EXPECT_FALSE(loadProgram("nope.as", files, program, error));
    EXPECT_EQ(error, "nope.as: cannot open the script");
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

struct DeepCase {
    const char* what;
    std::string script;
    std::string expected;
};

// Nesting deep enough to overflow the stack ends in a load error naming the line, not in a
// crash; the deepest nesting allowed still runs; a long chain of operators is no nesting.
TEST(Interpreter, DeepNestingIsALoadError) {
    const int kDeep = 100000;
    const int kMax = 256;
    const DeepCase cases[] = {
        {"parentheses", "mes 1\nmes " + repeated("(", kDeep) + "1" + repeated(")", kDeep) + "\n",
         "error: main.as(2): expression nested too deeply"},
        {"unary minus", "a = " + repeated("-", kDeep) + "1\n",
         "error: main.as(1): expression nested too deeply"},
        {"unary not", "\nif " + repeated("!", kDeep) + "1 : mes 1\n",
         "error: main.as(2): expression nested too deeply"},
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
        EXPECT_EQ(got.size() < 200 ? got : got.substr(0, 200), c.expected) << c.what;
    }
}

// Files that include each other several times multiply; loading them ends at 1024 files
// (the main script and 1023 includes), with an error at the include that would pass that.
TEST(Interpreter, IncludesAreBoundedInNumber) {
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
    EXPECT_DEATH(machineDivide(1, zero), "");
    EXPECT_DEATH(machineRemainder(1, zero), "");
    EXPECT_DEATH(run("z=0\nmes 5/z\n"), "");
}

// ---- The rewriter's output, executed ----------------------------------------------------

class Rewritten : public kvotest::RewriteDirTest {
  protected:
    // Encodes main.as, then runs 000.ds; returns its output and the lines it reported.
    std::string runInstrumented(RecordingHost& host) {
        if (!encodeMain()) return "encode failed";
        const std::string out = outDir();
        DiskFiles files;
        Program program;
        std::string error;
        if (!loadProgram(out + "/000.ds", files, program, error)) return "error: " + error;
        RunResult result = runProgram(program, host);
        return result.ok ? host.output : host.output + "error: " + result.error;
    }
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
    const std::string expected = "a=3\ntab\nthree\nelse brace\nthen\none-line\ncnt=0\ncnt=1\n";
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
    write("b.as", "mes 1\n");
    for (const RewriteCase& c : cases) {
        write("main.as", c.main);
        EXPECT_EQ(runPlain(), c.expected) << c.what << " (plain)";
        RecordingHost host;
        EXPECT_EQ(runInstrumented(host), c.expected) << c.what << " (instrumented)";
    }
}

} // namespace
