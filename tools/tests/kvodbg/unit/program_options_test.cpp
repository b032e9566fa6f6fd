// kvodbg's own command line (its options) and the terminal character sets it converts to.
#include <gtest/gtest.h>

#include "kvodbg/cli/charset_names.h"
#include "kvodbg/program_options.h"

using namespace kvodbg;
using Action = ProgramOptions::Action;

namespace {

// One row feeds the parser and states its verdict. The error text is compared on accepted rows
// too, so those must carry an empty string.
struct OptionsCase {
    std::vector<std::string> args;
    Action action;
    const char* error; // for Refused
};

class ProgramOptionsReading : public ::testing::TestWithParam<OptionsCase> {};

// Both checks are EXPECT, so one run shows a wrong action and a wrong message together. The
// parser's own error is printed when the action differs.
TEST_P(ProgramOptionsReading, TellsWhatToDoOrWhy) {
    const OptionsCase& c = GetParam();
    const ProgramOptions o = parseProgramOptions(c.args);
    EXPECT_EQ(o.action, c.action) << o.error;
    EXPECT_EQ(o.error, c.error);
}

// Position and emptiness matter here. With --dap first, a stray argument gets the message that
// mentions --listen; after main.as, --dap gets the plain one. A missing --listen value and an
// empty one give different messages, while --out treats both as a missing value. After "--" a word
// starting with a dash is a script name.
const OptionsCase kOptionsCases[] = {
    {{"--help"}, Action::Help, ""},
    {{"-h"}, Action::Help, ""},
    {{"--version"}, Action::Version, ""},
    {{"--dap"}, Action::Adapter, ""},
    {{"main.as"}, Action::Debug, ""},
    {{"--frobnicate", "main.as"}, Action::Refused, "unknown option '--frobnicate'"},
    {{"main.as", "-x"}, Action::Refused, "unknown option '-x'"},
    {{"--help", "main.as"}, Action::Refused, "--help takes no other argument"},
    {{"--dap", "main.as"},
     Action::Refused,
     "--dap takes no other argument than --listen [ADDR:]PORT"},
    {{"--dap", "--listen", "4711"}, Action::Adapter, ""},
    {{"--dap", "--listen"}, Action::Refused, "--listen needs [ADDR:]PORT"},
    {{"--dap", "--listen", ""},
     Action::Refused,
     "--dap takes no other argument than --listen [ADDR:]PORT"},
    {{"main.as", "--dap"}, Action::Refused, "--dap takes no other argument"},
    {{"main.as", "--version"}, Action::Refused, "--version takes no other argument"},
    {{"--out"}, Action::Refused, "--out needs a value"},
    {{"--out", "", "main.as"}, Action::Refused, "--out needs a value"},
    {{"main.as", "--encoding"}, Action::Refused, "--encoding needs a value"},
    {{}, Action::Refused, "no script given"},
    {{"--interactive"}, Action::Refused, "no script given"},
    {{"a.as", "b.as"}, Action::Refused, "one script only (also 'b.as' given)"},
    {{"--", "-odd name.as"}, Action::Debug, ""},
};
INSTANTIATE_TEST_SUITE_P(Kvodbg, ProgramOptionsReading, ::testing::ValuesIn(kOptionsCases));

TEST(ProgramOptions, KeepsEveryValueAsGiven) {
    const ProgramOptions o =
        parseProgramOptions({"--out", "my out", "--common", "C:\\lib", "--host", "h.exe",
                             "--interactive", "--encoding", "UTF-8", "my main.as"});
    // The fields below mean something only for an accepted command line, so a refusal ends the
    // test here and shows its reason.
    ASSERT_EQ(o.action, Action::Debug) << o.error;
    EXPECT_EQ(o.outDir, "my out");
    EXPECT_EQ(o.commonDir, "C:\\lib");
    EXPECT_EQ(o.host, "h.exe");
    EXPECT_TRUE(o.interactive);
    EXPECT_EQ(o.encoding, "UTF-8");
    EXPECT_EQ(o.script, "my main.as");
    EXPECT_FALSE(parseProgramOptions({"main.as"}).interactive);
    EXPECT_EQ(parseProgramOptions({"--", "-odd name.as"}).script, "-odd name.as");
    EXPECT_EQ(parseProgramOptions({"--dap", "--listen", "0.0.0.0:4711"}).listen, "0.0.0.0:4711");
    // Without --listen the address stays empty, which is how a caller can tell that none was
    // given.
    EXPECT_EQ(parseProgramOptions({"--dap"}).listen, "");
}

// Letter case and the hyphen make no difference: "UTF-8" and "utf8" both give 65001. The result 0
// stands for an unknown name, and it also covers a cp prefix with no digits, with a letter after
// the digits, or with seven digits.
TEST(CharsetNames, AsLocalesNameThem) {
    struct Case {
        const char* name;
        unsigned codePage;
    } cases[] = {
        {"UTF-8", 65001},
        {"utf8", 65001},
        {"ANSI_X3.4-1968", 20127},
        {"ISO-8859-1", 28591},
        {"ISO-8859-15", 28605},
        {"EUC-JP", 20932},
        {"Shift_JIS", 932},
        {"CP932", 932},
        {"windows-1252", 1252},
        {"GB18030", 54936},
        {"KOI8-R", 20866},
        {"BIG5", 950},
        {"cp", 0},
        {"cp12x", 0},
        {"cp1234567", 0},
        {"klingon", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codePageOfCharset(c.name), c.codePage) << c.name;
}

} // namespace
