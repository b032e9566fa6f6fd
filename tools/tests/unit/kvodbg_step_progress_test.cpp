// next and finish by single steps: where a step over a gosub or out of a subroutine ends,
// over a script's text, walked line by line as the host would run it.
#include <gtest/gtest.h>

#include "kvodbg/step_progress.h"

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
    StepProgress progress(flow);
    ASSERT_TRUE(progress.begin(c.kind, kRun[c.from].file, kRun[c.from].line)) << c.what;
    size_t at = c.from + 1;
    for (; at < kRun.size(); ++at)
        if (progress.arrived(kRun[at].file, kRun[at].line)) break;
    EXPECT_EQ(at, c.to) << c.what;
    EXPECT_FALSE(progress.active()) << c.what;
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

TEST(Stepping, FinishOutsideASubroutineIsNoStep) {
    ScriptFlow flow;
    flow.setFile(0, kMain);
    flow.setFile(1, kUtil);
    StepProgress progress(flow);
    EXPECT_FALSE(progress.begin(StepKind::Out, 0, 2));
    EXPECT_FALSE(progress.active());
    // Cancelled by a breakpoint on the way: nothing more is counted.
    ASSERT_TRUE(progress.begin(StepKind::Over, 0, 1));
    progress.cancel();
    EXPECT_FALSE(progress.active());
}

} // namespace
