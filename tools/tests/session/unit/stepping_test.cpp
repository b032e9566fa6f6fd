// The stepping rule both front-ends follow (the adapter's stepIn, next and stepOut, kvodbg's
// step, next, until and finish): where a step ends, over a script's text walked line by
// line as the host runs it.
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
// One file: a loop at the main level, then a subroutine with a loop of its own.
const std::vector<std::string> kLoops = {
    "repeat 2",      // 0
    "\tmes cnt",     // 1
    "loop",          // 2
    "mes 1",         // 3
    "gosub *sub",    // 4
    "end",           // 5
    "*sub ; counts", // 6
    "",              // 7
    "\t; twice",     // 8
    "\trepeat 2",    // 9
    "\t\tx++",       // 10
    "\tloop",        // 11
    "\treturn",      // 12
};

struct Pos {
    int file, line;
};

// The lines the host reports, in order, from the first line.
const std::vector<Pos> kRun = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 3},
                               {1, 4}, {1, 5}, {1, 2}, {0, 2}, {0, 3}};
const std::vector<Pos> kLoopRun = {{0, 0},  {0, 1},  {0, 2},  {0, 1},  {0, 2}, {0, 3},
                                   {0, 4},  {0, 6},  {0, 7},  {0, 8},  {0, 9}, {0, 10},
                                   {0, 11}, {0, 10}, {0, 11}, {0, 12}, {0, 5}};

struct StepCase {
    const char* what;
    bool loops; // over kLoops (else main and util)
    StepKind kind;
    size_t from;  // index into the run
    size_t to;    // where it must end (the run's size: it never does)
    int levelsUp; // Out: levels above the current one that must return too
    Pos target;   // Until: -1 -1 for none
};

class Stepping : public ::testing::TestWithParam<StepCase> {};

TEST_P(Stepping, EndsWhereAUserExpects) {
    const StepCase& c = GetParam();
    ScriptFlow flow;
    if (c.loops) {
        flow.setFile(0, kLoops);
    } else {
        flow.setFile(0, kMain);
        flow.setFile(1, kUtil);
    }
    const std::vector<Pos>& run = c.loops ? kLoopRun : kRun;
    Stepper stepper(flow);
    stepper.begin(run[c.from].file, run[c.from].line, -1, c.levelsUp);
    if (c.target.line >= 0) stepper.target(c.target.file, c.target.line);
    size_t at = c.from + 1;
    for (; at < run.size(); ++at)
        if (stepper.arrived(c.kind, run[at].file, run[at].line)) break;
    EXPECT_EQ(at, c.to) << c.what;
}

const Pos kNone = {-1, -1};
const StepCase kStepCases[] = {
    // A label alone is no line to stop at: the step goes on to the first statement.
    {"step into the subroutine", false, StepKind::In, 1, 3, 0, kNone},
    {"step into the inner subroutine", false, StepKind::In, 3, 5, 0, kNone},
    {"next over the outer gosub", false, StepKind::Over, 1, 8, 0, kNone},
    {"next over a plain line", false, StepKind::Over, 0, 1, 0, kNone},
    {"next over the inner gosub", false, StepKind::Over, 3, 7, 0, kNone},
    {"next over a return leaves the subroutine", false, StepKind::Over, 6, 7, 0, kNone},
    {"finish from the inner subroutine", false, StepKind::Out, 5, 7, 0, kNone},
    {"finish from the outer subroutine's first line", false, StepKind::Out, 2, 8, 0, kNone},
    {"finish from the outer, after the inner returned", false, StepKind::Out, 7, 8, 0, kNone},
    {"finish of the level above the inner one", false, StepKind::Out, 5, 8, 1, kNone},
    {"step past a label, a blank line and a comment", true, StepKind::In, 6, 10, 0, kNone},
    {"until in a loop's body is a next", true, StepKind::Until, 1, 2, 0, kNone},
    {"until at a loop's end runs the loop out", true, StepKind::Until, 2, 5, 0, kNone},
    {"until over a gosub", true, StepKind::Until, 6, 16, 0, kNone},
    {"until at the inner loop's end, in the subroutine", true, StepKind::Until, 12, 15, 0, kNone},
    {"until a line at this level", true, StepKind::Until, 0, 6, 0, {0, 4}},
    {"until a line of a deeper level never stops there", true, StepKind::Until, 0, 17, 0, {0, 10}},
    {"until a line stops when the level returns first", true, StepKind::Until, 11, 16, 0, {0, 3}},
};
INSTANTIATE_TEST_SUITE_P(StepsNextUntilAndFinish, Stepping, ::testing::ValuesIn(kStepCases));

// The lines the host reports that do nothing: no step ends there, no breakpoint stands there.
TEST(Stepping, ALineThatDoesNothing) {
    const struct {
        const char* line;
        bool idle;
    } cases[] = {
        {"*add", true},
        {"\t*add  ; the sum", true},
        {"*add:", true},
        {"*add // note", true},
        {"", true},
        {" \t", true},
        {"; a comment", true},
        {"\t// another", true},
        {"::", true},
        {"*add : mes 1", false},
        {"*add mes 1", false},
        {"mes \"*add\"", false},
        {"gosub *add", false},
        {"}", false},
        {"mes \"; no comment\"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lineFlow(c.line).idle, c.idle) << c.line;
}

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
