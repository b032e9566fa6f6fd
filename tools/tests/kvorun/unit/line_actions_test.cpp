// kvorun's actions decided at each line: a real run of a script, a real actions block in
// memory written by the front-end's writer, and a recorder in the plug-in's place that notes
// each stop (BreakApp, then Debug at that line) with what STOP_REASON answers there, and each
// line written to the output. Which lines stop, which log, the hit counts, conditions that
// fail, watches, a block changed at a pause taking effect at the next line, stops at
// script errors.
#include <gtest/gtest.h>

#include <functional>

#include "common/actions_block.h"
#include "kvorun/line_report.h"
#include "kvorun/script_program.h"
#include "kvorun/script_runner.h"
#include "kvorun/value_answers.h"
#include "support/actions.h"
#include "support/memory_files.h"

using namespace kvorun;
using kvotools::Action;
using kvotools::ActionSet;

namespace {

// The marker put before each logged line when the set carries the log flag; the expected traces
// prepend it too, so they follow the header's definition.
const std::string kMarker = KVO_ACTIONS_LOG_MARKER;

// Answers 0 both for a variable that holds 0 and for one the script has not created yet, so a test
// that needs to tell them apart can't use it.
int32_t intOf(const ScriptState& state, const std::string& name) {
    const int index = state.variables().find(name);
    return index < 0 ? 0 : state.variables().at(static_cast<size_t>(index)).element(0).number;
}

// A value set as the front-end sets it at a pause.
void setInt(ScriptState& state, const std::string& name, int32_t value) {
    // make() comes first because the name need not be in the store yet. A failed ASSERT leaves
    // only this helper, as gtest's fatal checks return from the function they stand in; the
    // calling test runs on.
    VariableStore& store = state.variables();
    std::string error;
    ASSERT_TRUE(store.assign(store.make(name), Value::ofInt(value), error)) << error;
}

// A block's memory as a mapping gives it: aligned, zeroed, larger than what is written.
struct Block {
    // 8192 words are 32768 bytes. Words of 32 bits rather than a byte buffer give the alignment,
    // and the vector is not resized later, so the address handed to the report at construction
    // stays good for the whole run.
    std::vector<uint32_t> words = std::vector<uint32_t>(8192, 0);
    // Encodes the set and writes it over whatever the block held. It can be called in the middle
    // of a run, from atStop or between two lines, since the report reads this same memory. The
    // size goes in bytes, hence the times 4.
    void publish(const ActionSet& set) {
        std::string bytes, why;
        ASSERT_TRUE(kvotools::encodeActions(set, bytes, why)) << why;
        ASSERT_TRUE(kvotools::publishActions(words.data(), words.size() * 4, bytes));
    }
};

// The script's host with a recorder in the plug-in's place.
struct Recorder : ScriptHost, LinePlugin {
    // Bound to this very object as its plug-in: what the report decides comes back through
    // breakApp, debug and output below.
    LineReport report{*this};
    Block block;
    std::vector<std::string> trace; // "stop LINE: what STOP_REASON answers", "out LINE"
    int debugCalls = 0;
    int strayBreaks = 0; // a BreakApp not followed by Debug
    // True from a breakApp until the debug that belongs to it. It is what tells a stop from a line
    // that is merely reported.
    bool breakPending = false;
    // Called at each stop, while the script is held there.
    std::function<void(Recorder&, int32_t line, ScriptState&)> atStop;

    // Attached in the body, when block has been built, although report is declared before it. A
    // test may attach something else before it runs a script.
    Recorder() { report.attach(block.words.data(), block.words.size() * 4); }

    void print(const std::string& text) override { trace.push_back("mes " + text); }
    void debugLine(int32_t file, int32_t line, ScriptState& state) override {
        report.line(file, line, state);
    }
    // Returns at once, so a script's waits cost the tests no time.
    void wait(int32_t) override {}
    void failed(const std::string& error, ScriptState& state) override {
        report.scriptError(error, state);
    }

    // Two calls in a row without a debug between them mean that the first had no stop of its own;
    // it is counted here and run() expects the count to be 0.
    void breakApp() override {
        if (breakPending) ++strayBreaks;
        breakPending = true;
    }
    // Called for every reported line, stop or not, so debugCalls is counted before the early
    // return. Only a call that follows breakApp is a stop and gets a trace entry.
    void debug(int32_t, int32_t line, ScriptState& state, const StopReason& reason) override {
        ++debugCalls;
        if (!breakPending) return; // the plug-in would not pause: no table, no step here
        breakPending = false;
        kvotools::InspectRequest request;
        request.version = 2;
        request.kind = KVO_INSPECT_STOP_REASON;
        // Asks through the same request a front-end would send, so the trace holds the answer's
        // fields and not the reason's internals.
        const InspectReply answer = answerInspection(request, &state, reason);
        // Each field is preceded by one space, so an empty field shows as two spaces in a row, as
        // in "script-error  main.as(2)...".
        std::string text = "stop " + std::to_string(line) + ":";
        for (const std::string& f : answer.fields)
            text += " " + f;
        trace.push_back(text);
        // Runs after the stop is in the trace and the pending break is cleared, so a callback can
        // publish a new block or change variables without altering the record of this stop.
        if (atStop) atStop(*this, line, state);
    }
    // Splits the text at its newlines, one entry per line. Text after the last newline is kept as
    // "unended": "a\nb" gives "out a" and "unended b", so a message written without its final
    // newline fails the comparison.
    void output(const std::string& text) override {
        size_t from = 0;
        for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
            trace.push_back("out " + text.substr(from, end - from));
        if (from != text.size()) trace.push_back("unended " + text.substr(from));
    }
};

// Runs a script of main.as with the actions in the block from the start.
void run(Recorder& host, const std::string& script, const ActionSet& set) {
    // Published before the run starts, so that the actions are already there at the first reported
    // line. This also overwrites whatever a test had put in the block earlier.
    host.block.publish(set);
    kvotest::MemoryFiles files;
    files.files["main.as"] = script;
    Program program;
    std::string error;
    ASSERT_TRUE(loadProgram("main.as", files, program, error)) << error;
    const RunResult result = runProgram(program, host);
    // Added after the run has ended, so a stop at the error comes before this entry in the trace.
    if (!result.ok) host.trace.push_back("error " + result.error);
    // Catches a break at the very end of a script, which strayBreaks would miss because no second
    // breakApp follows it.
    EXPECT_FALSE(host.breakPending) << "a BreakApp was left without its Debug";
    EXPECT_EQ(host.strayBreaks, 0);
}

// A breakpoint of the one file these scripts have.
Action breakpoint(uint32_t id, int32_t line, const std::string& condition = "",
                  const std::string& hit = "", const std::string& log = "") {
    // The 0 is the file index, the first number of the scripts' _d lines.
    return kvotest::breakpoint(id, 0, line, condition, hit, log);
}

using kvotest::watch;

// Six passes of a loop; 16 lines reported in all.
const char kLoop[] = "_d 0,0:n = 0 : m = 0\n"
                     "_d 0,1:repeat 6\n"
                     "_d 0,2:n += 1\n"
                     "_d 0,3:loop\n"
                     "_d 0,4:m = 5\n"
                     "_d 0,5:end\n";
const int kLoopLines = 16;

// One row of the table: the name shown on failure, the actions for the run and the exact trace
// expected, in order.
struct DecisionCase {
    const char* what;
    ActionSet set;
    std::vector<std::string> trace;
};

// gtest finds this by the argument's type and uses it to print a parameter; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const DecisionCase& c, std::ostream* os) {
    *os << c.what;
}

class LineDecisions : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(LineDecisions, StopAndLogWhereTheActionsSay) {
    const DecisionCase& c = GetParam();
    Recorder host;
    run(host, kLoop, c.set);
    EXPECT_EQ(host.trace, c.trace);
    EXPECT_EQ(host.debugCalls, kLoopLines) << "every line is reported once, stop or not";
}

const uint32_t kLog = KVO_ACTIONS_LOG_TO_OUTPUT;

const DecisionCase kDecisions[] = {
    {"no action", {}, {}},
    {"a condition true at one pass", {0, {breakpoint(1, 2, "n == 3")}}, {"stop 2: breakpoint 1"}},
    {"a condition never true", {0, {breakpoint(1, 2, "n > 100")}}, {}},
    {"a breakpoint elsewhere", {0, {breakpoint(1, 9)}}, {}},
    {"a breakpoint in another file",
     {0, {[] {
          // The line matches but the file does not, as the script reports file 0 throughout.
          Action a = breakpoint(1, 2);
          a.file = 1;
          return a;
      }()}},
     {}},
    {"every second hit",
     {0, {breakpoint(1, 2, "", "%2")}},
     {"stop 2: breakpoint 1", "stop 2: breakpoint 1", "stop 2: breakpoint 1"}},
    {"from the fifth hit on",
     {0, {breakpoint(1, 2, "", " >= 5 ")}},
     {"stop 2: breakpoint 1", "stop 2: breakpoint 1"}},
    {"a hit condition counts only the hits whose condition holds",
     {0, {breakpoint(1, 2, "n >= 2", "==2")}},
     {"stop 2: breakpoint 1"}},
    {"two breakpoints at one line stop once",
     {0, {breakpoint(4, 2, "n == 1"), breakpoint(9, 2, "n < 2")}},
     {"stop 2: breakpoint 9", "stop 2: breakpoint 4,9"}},
    {"a logpoint at each pass",
     {kLog, {breakpoint(1, 2, "", "", "n is {n}, twice {n * 2}")}},
     {"out " + kMarker + "n is 0, twice 0", "out " + kMarker + "n is 1, twice 2",
      "out " + kMarker + "n is 2, twice 4", "out " + kMarker + "n is 3, twice 6",
      "out " + kMarker + "n is 4, twice 8", "out " + kMarker + "n is 5, twice 10"}},
    {"a logpoint with a condition and a hit condition",
     {kLog, {breakpoint(1, 2, "n > 1", "%2", "n={n}")}},
     {"out " + kMarker + "n=3", "out " + kMarker + "n=5"}},
    {"a logpoint's expression that fails, braces written as braces",
     {kLog, {breakpoint(1, 3, "", "==1", "{{n}} {n / 0} {\"}\"}")}},
     {"out " + kMarker + "{n} {n / 0: division by zero} }"}},
    {"a two-byte character whose second byte is a brace opens no expression",
     {kLog, {breakpoint(1, 4, "", "", "\x83\x7Bn} {n}")}},
     {"out " + kMarker + "\x83\x7Bn} 6"}},
    {"a logpoint without the flag writes a plain line",
     {0, {breakpoint(1, 4, "", "", "at {n}")}},
     {"out at 6"}},
    {"a message of several lines is a marked line each",
     {kLog, {breakpoint(1, 4, "", "", "a{\"\\n\"}b{\"\\n\"}c")}},
     {"out " + kMarker + "a", "out " + kMarker + "b", "out " + kMarker + "c"}},
    {"a logpoint and a breakpoint at one line: the message, then the stop",
     {kLog, {breakpoint(1, 4), breakpoint(2, 4, "", "", "m={m}")}},
     {"out " + kMarker + "m=0", "stop 4: breakpoint 1"}},
    {"a condition that fails stops once, with why",
     {0, {breakpoint(1, 2, "n / 0")}},
     {"stop 2: condition 1 division by zero"}},
    {"a condition that does not parse",
     {0, {breakpoint(3, 2, "n +")}},
     {"stop 2: condition 3 expression expected"}},
    {"a condition that is a str",
     {0, {breakpoint(1, 2, "\"yes\"")}},
     {"stop 2: condition 1 a number is needed here"}},
    {"a hit condition that is none",
     {0, {breakpoint(1, 2, "", "twice")}},
     {"stop 2: condition 1 the hit condition 'twice' is none of N, ==N, >N, >=N, <N, <=N, %N"}},
    {"a failing condition is not counted",
     {0, {breakpoint(1, 2, "6 / (n - 2)", "==3")}},
     {"stop 2: condition 1 division by zero", "stop 2: breakpoint 1"}},
    {"a watch stops at the line after each change",
     {0, {watch(1, "n")}},
     {"stop 3: watch 1 n 0 1", "stop 3: watch 1 n 1 2", "stop 3: watch 1 n 2 3",
      "stop 3: watch 1 n 3 4", "stop 3: watch 1 n 4 5", "stop 3: watch 1 n 5 6"}},
    {"a watch on what is never written", {0, {watch(1, "k"), watch(2, "n * 0")}}, {}},
    {"two watches, each when its value changes",
     {0, {watch(1, "n \\ 4 = 0"), watch(2, "m")}},
     {"stop 3: watch 1 n \\ 4 = 0 1 0", "stop 3: watch 1 n \\ 4 = 0 0 1",
      "stop 3: watch 1 n \\ 4 = 0 1 0", "stop 5: watch 2 m 0 5"}},
    {"a watch on cnt, which changes with no write",
     {0, {watch(1, "cnt")}},
     {"stop 2: watch 1 cnt 0 1", "stop 2: watch 1 cnt 1 2", "stop 2: watch 1 cnt 2 3",
      "stop 2: watch 1 cnt 3 4", "stop 2: watch 1 cnt 4 5", "stop 4: watch 1 cnt 5 0"}},
    {"a watch whose expression fails, then has a value",
     {0, {watch(1, "6 / n")}},
     {"stop 3: watch 1 6 / n {6 / n: division by zero} 6", "stop 3: watch 1 6 / n 6 3",
      "stop 3: watch 1 6 / n 3 2", "stop 3: watch 1 6 / n 2 1"}},
    {"a watch that does not parse never stops", {0, {watch(1, "n +")}}, {}},
    {"a watch and a breakpoint at one line: the watch's reason",
     {0, {watch(1, "n"), breakpoint(2, 3, "", "==1")}},
     {"stop 3: watch 1 n 0 1", "stop 3: watch 1 n 1 2", "stop 3: watch 1 n 2 3",
      "stop 3: watch 1 n 3 4", "stop 3: watch 1 n 4 5", "stop 3: watch 1 n 5 6"}},
};
INSTANTIATE_TEST_SUITE_P(Actions, LineDecisions, ::testing::ValuesIn(kDecisions));

TEST(LineActions, WatchesOnElementsArraysAndReals) {
    const char script[] = "_d 0,0:dim a, 3 : d = 0.5\n"
                          "_d 0,1:a(2) = 4\n"
                          "_d 0,2:a(1) = 1\n"
                          "_d 0,3:a(1) = 1\n"
                          "_d 0,4:d = d * 2\n"
                          "_d 0,5:end\n";
    Recorder host;
    run(host, script, {0, {watch(1, "a(1)"), watch(2, "a"), watch(3, "d")}});
    // A whole array is told by its first elements, and any write to it stops; an element
    // that is not there yet has no value until it is.
    EXPECT_EQ(host.trace, (std::vector<std::string>{
                              "stop 1: watch 1,2,3 a(1) {a(1): index 1 out of range 0..0 of "
                              "'a'} 0 a 0 0, 0, 0 d 0 0.500000",
                              "stop 2: watch 2 a 0, 0, 0 0, 0, 4",
                              "stop 3: watch 1,2 a(1) 0 1 a 0, 0, 4 0, 1, 4",
                              "stop 4: watch 2 a 0, 1, 4 0, 1, 4",
                              "stop 5: watch 3 d 0.500000 1.000000",
                          }));
}

TEST(LineActions, ABlockChangedAtAPauseTakesEffectAtTheNextLine) {
    Recorder host;
    host.atStop = [](Recorder& h, int32_t, ScriptState&) {
        // The breakpoint gone, a logpoint at the loop's end instead.
        h.block.publish({kLog, {breakpoint(2, 3, "", "", "n={n}")}});
    };
    run(host, kLoop, {kLog, {breakpoint(1, 2, "n == 2")}});
    EXPECT_EQ(host.trace,
              (std::vector<std::string>{"stop 2: breakpoint 1", "out " + kMarker + "n=3",
                                        "out " + kMarker + "n=4", "out " + kMarker + "n=5",
                                        "out " + kMarker + "n=6"}));
}

TEST(LineActions, ABlockChangedWhileTheScriptRunsTakesEffectAtTheNextLine) {
    // The front-end's write lands between two lines: the host sees it at the next.
    struct Changer : Recorder {
        void debugLine(int32_t file, int32_t line, ScriptState& state) override {
            report.line(file, line, state);
            if (line == 3 && intOf(state, "n") == 4) block.publish({0, {breakpoint(7, 2)}});
            // The loop is over by now, so emptying the block takes away no stop that the trace
            // expects.
            if (line == 4) block.publish({});
        }
    } host;
    run(host, kLoop, {});
    EXPECT_EQ(host.trace,
              (std::vector<std::string>{"stop 2: breakpoint 7", "stop 2: breakpoint 7"}));
}

TEST(LineActions, HitCountsStayWithTheirActionAcrossCopies) {
    Recorder host;
    // Lets only the first stop replace the block; the later stops come from the new set and leave
    // it alone.
    bool changed = false;
    host.atStop = [&](Recorder& h, int32_t, ScriptState&) {
        if (changed) return;
        changed = true;
        // Action 1 has had 3 hits: its 5th is two passes on. Action 2 is new: its first hit
        // is the next pass.
        h.block.publish({0, {breakpoint(1, 2, "", "==5"), breakpoint(2, 2, "", "==1")}});
    };
    // The first stop is pass 3. Action 1 keeps its count though its hit condition changes, so pass
    // 4 is its hit 4 and pass 5 its hit 5; action 2 stops at pass 4. Had the count started again,
    // action 1 would not reach 5 in the three passes left.
    run(host, kLoop, {0, {breakpoint(1, 2, "", "==3")}});
    EXPECT_EQ(host.trace, (std::vector<std::string>{"stop 2: breakpoint 1", "stop 2: breakpoint 2",
                                                    "stop 2: breakpoint 1"}));
}

TEST(LineActions, AConditionThatFailsStopsAgainOnceItsTextChanges) {
    Recorder host;
    int stops = 0;
    host.atStop = [&](Recorder& h, int32_t, ScriptState&) {
        // The new text fails with the same message, so only the change of text can bring the
        // second stop. Each text fails at every pass it is tried, yet stops once.
        if (++stops == 1) h.block.publish({0, {breakpoint(1, 2, "n / (n - n)")}});
    };
    run(host, kLoop, {0, {breakpoint(1, 2, "n / 0")}});
    EXPECT_EQ(host.trace, (std::vector<std::string>{"stop 2: condition 1 division by zero",
                                                    "stop 2: condition 1 division by zero"}));
}

TEST(LineActions, AValueSetAtAPauseIsNotAChangeOfTheScripts) {
    Recorder host;
    host.atStop = [](Recorder&, int32_t line, ScriptState& state) {
        if (line == 2) setInt(state, "m", 9);
    };
    run(host, kLoop, {0, {watch(1, "m"), breakpoint(2, 2, "", "==1")}});
    EXPECT_EQ(host.trace,
              (std::vector<std::string>{"stop 2: breakpoint 2", "stop 5: watch 1 m 9 5"}));
}

const char kFailing[] = "_d 0,0:a = 1\n"
                        "_d 0,1:b = \"x\" * 2\n"
                        "_d 0,2:mes \"not reached\"\n";

TEST(LineActions, AScriptErrorStopsAtTheFailingLineWhenTheFlagSaysSo) {
    Recorder host;
    int32_t aSeen = 0;
    // Reads the variable during the stop, while the state is at hand, and so shows that the first
    // line's assignment is visible there.
    host.atStop = [&](Recorder&, int32_t, ScriptState& state) { aSeen = intOf(state, "a"); };
    run(host, kFailing, {KVO_ACTIONS_SCRIPT_ERRORS, {}});
    EXPECT_EQ(host.trace,
              (std::vector<std::string>{"stop 1: script-error  main.as(2): a number is needed here",
                                        "error main.as(2): a number is needed here"}));
    EXPECT_EQ(aSeen, 1) << "the values at the failing line";

    // The same script without the flag: the error still ends the run and is returned, but no stop
    // comes before it.
    Recorder plain;
    run(plain, kFailing, {});
    EXPECT_EQ(plain.trace, (std::vector<std::string>{"error main.as(2): a number is needed here"}));
}

TEST(LineActions, AnErrorBeforeAnyReportedLineDoesNotStop) {
    Recorder host;
    // The script has no _d line, so no position has been reported when it fails, and the flag
    // alone does not make a stop.
    run(host, "b = \"x\" * 2\n", {KVO_ACTIONS_SCRIPT_ERRORS, {}});
    EXPECT_EQ(host.trace, (std::vector<std::string>{"error main.as(1): a number is needed here"}));
}

TEST(LineActions, AFaultStopsWithItsMessageWhenTheFlagSaysSo) {
    struct Faulting : Recorder {
        std::vector<bool> stopped;
        void debugLine(int32_t file, int32_t line, ScriptState& state) override {
            report.line(file, line, state);
            if (line == 1) stopped.push_back(report.fault("division by zero (exception)", state));
        }
    };
    Faulting withFlag;
    run(withFlag, kLoop, {KVO_ACTIONS_SCRIPT_ERRORS, {}});
    EXPECT_EQ(withFlag.trace,
              (std::vector<std::string>{"stop 1: exception  division by zero (exception)"}));
    EXPECT_EQ(withFlag.stopped, std::vector<bool>{true});
    Faulting without;
    run(without, kLoop, {});
    EXPECT_TRUE(without.trace.empty());
    EXPECT_EQ(without.stopped, std::vector<bool>{false});
}

TEST(LineActions, WithoutABlockEveryLineIsReportedAndNothingDecided) {
    Recorder host;
    // Replaces the attachment made by the constructor. run() still writes the breakpoint into the
    // block's memory, where it would stop at all six passes if the report read it.
    host.report.attach(nullptr, 0);
    run(host, kLoop, {0, {breakpoint(1, 2)}});
    EXPECT_TRUE(host.trace.empty());
    EXPECT_EQ(host.debugCalls, kLoopLines);
}

TEST(LineActions, PositionsBeyondTheLineTableAreFoundToo) {
    const char script[] = "_d 0,5000000:a = 1\n"
                          "_d 70000,3:a = 2\n"
                          "_d -1,-1:a = 3\n";
    // The helper fills in file 0, so the other two files are set by hand. Position -1,-1 is
    // matched like any other and does not mean "no position" here.
    Action far = breakpoint(1, 5000000), otherFile = breakpoint(2, 3), none = breakpoint(3, -1);
    otherFile.file = 70000;
    none.file = -1;
    Recorder host;
    run(host, script, {0, {far, otherFile, none}});
    EXPECT_EQ(host.trace,
              (std::vector<std::string>{"stop 5000000: breakpoint 1", "stop 3: breakpoint 2",
                                        "stop -1: breakpoint 3"}));
}

} // namespace
