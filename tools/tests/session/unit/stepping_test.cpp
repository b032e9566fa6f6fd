// The stepping rule both front-ends follow (the adapter's next and stepOut, kvodbg's next
// and finish): where a step over a gosub or out of a subroutine ends, over a script's text
// walked line by line as the host runs it.
#include <gtest/gtest.h>

#include "kvodbg/session/stepping.h"

using namespace kvodbg;

namespace {

// main (file 0) calls *add in util (file 1), which calls *twice in the same file.
const std::vector<std::string> kMain = {
    "mes 1",      // 0
    "gosub *add", // 1
    "mes 2",      // 2
    "end",        // 3
};
const std::vector<std::string> kUtil = {
    "*add",           // 0
    "\tgosub *twice", // 1
    "\treturn",       // 2
    "*twice",         // 3
    "\tx = x * 2",    // 4
    "\treturn",       // 5
};

struct Pos {
    int file, line;
};

// The lines the host reports, in order, from main's first line.
const std::vector<Pos> kRun = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 3},
                               {1, 4}, {1, 5}, {1, 2}, {0, 2}, {0, 3}};

struct StepCase {
    const char* what;
    StepKind kind;
    size_t from; // index into kRun
    size_t to;   // where it must end
};

class Stepping : public ::testing::TestWithParam<StepCase> {};

TEST_P(Stepping, EndsWhereAUserExpects) {
    const StepCase& c = GetParam();
    ScriptFlow flow;
    flow.setFile(0, kMain);
    flow.setFile(1, kUtil);
    Stepper stepper(flow);
    stepper.begin(kRun[c.from].file, kRun[c.from].line);
    size_t at = c.from + 1;
    for (; at < kRun.size(); ++at)
        if (stepper.arrived(c.kind, kRun[at].file, kRun[at].line)) break;
    EXPECT_EQ(at, c.to) << c.what;
}

const StepCase kStepCases[] = {
    {"step into the subroutine", StepKind::In, 1, 2},
    {"next over the outer gosub", StepKind::Over, 1, 8},
    {"next over a plain line", StepKind::Over, 0, 1},
    {"next over the inner gosub", StepKind::Over, 3, 7},
    {"next over a return leaves the subroutine", StepKind::Over, 6, 7},
    {"finish from the inner subroutine", StepKind::Out, 5, 7},
    {"finish from the outer subroutine's first line", StepKind::Out, 2, 8},
    {"finish from the outer, after the inner returned", StepKind::Out, 7, 8},
};
INSTANTIATE_TEST_SUITE_P(NextAndFinish, Stepping, ::testing::ValuesIn(kStepCases));

// A step out outside a subroutine is a continue in both front-ends: the nearest label above
// is no gosub's target.
TEST(Stepping, OnlyALabelThatAGosubNamesStartsASubroutine) {
    ScriptFlow flow;
    flow.setFile(0, kMain);
    flow.setFile(1, kUtil);
    EXPECT_FALSE(flow.insideSubroutine(0, 2));
    EXPECT_TRUE(flow.insideSubroutine(1, 2));
    EXPECT_TRUE(flow.insideSubroutine(1, 5));
}

} // namespace
