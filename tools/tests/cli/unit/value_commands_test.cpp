// What kvodbg's value commands show, over a host the test scripts: print, set var, info
// variables and locals, backtrace and the displays, with a host that answers, refuses,
// cannot answer or does not inspect at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "kvodbg/cli/value_commands.h"

using namespace kvodbg;

namespace {

const char kWhy[] = "values are not shown: the host does not answer inspection requests";

// The host's answers: its lists are fields, an expression is answered from `values` or
// refused by `refusals`; every question is noted in `asked`.
class ScriptedHost : public HostQuestions {
  public:
    bool inspects = true;
    InspectOutcome listFailure = InspectOutcome::Ok; // every list fails with it, unless Ok
    std::string listMessage;
    std::vector<HostVariable> vars;
    std::vector<LoopCounter> loopList;
    std::vector<GosubLevel> stack;
    std::map<std::string, InspectResult<InspectValue>> values;
    std::vector<std::string> asked;

    InspectResult<uint32_t> probeInspection() override {
        if (!inspects) return inspectFailure<uint32_t>(InspectOutcome::NoHost, kWhy);
        InspectResult<uint32_t> r;
        r.outcome = InspectOutcome::Ok;
        return r;
    }
    InspectResult<std::vector<HostVariable>> variables() override {
        return list("variables", vars);
    }
    InspectResult<std::vector<LoopCounter>> loops() override { return list("loops", loopList); }
    InspectResult<std::vector<GosubLevel>> gosubStack() override { return list("stack", stack); }
    InspectResult<InspectValue> evaluate(const std::string& expression) override {
        asked.push_back("evaluate " + expression);
        if (!inspects) return inspectFailure<InspectValue>(InspectOutcome::NoHost, kWhy);
        const auto found = values.find(expression);
        if (found != values.end()) return found->second;
        return inspectFailure<InspectValue>(InspectOutcome::HostError, "unknown name");
    }
    InspectResult<InspectValue> assign(const std::string& name,
                                       const std::string& expression) override {
        asked.push_back("assign " + name);
        InspectResult<InspectValue> r = evaluate(expression);
        if (!r.ok()) return r;
        for (HostVariable& v : vars)
            if (v.name == name) v.value = r.value.value;
        return r;
    }
    // Version 2's arrays: an expression's elements, all of them "int"; a page as asked.
    std::map<std::string, std::vector<std::string>> arrays;
    InspectResult<std::vector<ArrayElement>> elements(const std::string& expression, uint32_t start,
                                                      uint32_t count) override {
        asked.push_back("elements " + expression + " " + std::to_string(start) + " " +
                        std::to_string(count));
        const auto found = arrays.find(expression);
        if (found == arrays.end())
            return inspectFailure<std::vector<ArrayElement>>(InspectOutcome::HostError,
                                                             "not an array");
        InspectResult<std::vector<ArrayElement>> r;
        r.outcome = InspectOutcome::Ok;
        for (uint32_t i = start; i < start + count && i < found->second.size(); ++i)
            r.value.push_back({std::to_string(i), "int", found->second[i]});
        return r;
    }
    InspectResult<StopReason> stopReason() override {
        return inspectFailure<StopReason>(InspectOutcome::UnknownRequest, "");
    }
    InspectResult<bool> check(const std::string&) override {
        return inspectFailure<bool>(InspectOutcome::UnknownRequest, "");
    }

  private:
    template <class T> InspectResult<T> list(const std::string& what, const T& answer) {
        asked.push_back(what);
        if (!inspects) return inspectFailure<T>(InspectOutcome::NoHost, kWhy);
        InspectResult<T> r;
        r.outcome = listFailure;
        r.message = listMessage;
        if (listFailure == InspectOutcome::Ok || listFailure == InspectOutcome::Cut)
            r.value = answer;
        return r;
    }
};

InspectResult<InspectValue> value(const std::string& type, const std::string& text,
                                  InspectOutcome outcome = InspectOutcome::Ok,
                                  const std::string& message = std::string()) {
    InspectResult<InspectValue> r;
    r.outcome = outcome;
    r.message = message;
    r.value = {type, text};
    return r;
}

class ValueCommandsTest : public ::testing::Test {
  protected:
    ScriptedHost host;
    HostValues values{host};
    // Positions read as FILE:LINE (lines from 1), so that the test sees which it was given.
    ValueCommands commands{values, [](int file, int line) {
                               return "f" + std::to_string(file) + ":" + std::to_string(line + 1);
                           }};
    // At a pause of the host, as the command line learns it.
    void paused() { values.learn(); }
    size_t count(const std::string& question) const {
        return static_cast<size_t>(std::count(host.asked.begin(), host.asked.end(), question));
    }
};

TEST_F(ValueCommandsTest, PrintShowsTheValueOrWhatTheHostSays) {
    host.values["n * 2"] = value("int", "12");
    host.values["s"] = value("str", "say \"hi\"\n");
    host.values["total / 0"] =
        inspectFailure<InspectValue>(InspectOutcome::HostError, "division by zero");
    host.values["long"] = value("str", "abc", InspectOutcome::Cut, "cut at 3 of 90000 bytes");
    host.values["slow"] =
        inspectFailure<InspectValue>(InspectOutcome::NoAnswer, "the host did not answer");
    paused();
    const struct {
        const char* expression;
        const char* shown;
    } cases[] = {
        {"n * 2", "n * 2 = 12\n"},
        {"s", "s = \"say \\\"hi\\\"\\n\"\n"},
        {"total / 0", "division by zero\n"},
        {"long", "long = \"abc\"... (cut at 3 of 90000 bytes)\n"},
        {"slow", "the host did not answer\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commands.print(c.expression), c.shown) << c.expression;
}

TEST_F(ValueCommandsTest, SetVarShowsTheNewValueAndTheVariablesAreAskedAgain) {
    host.vars = {{"spins", "int", "6"}};
    host.values["50 * 2"] = value("int", "100");
    paused();
    EXPECT_EQ(commands.variables(), "int spins = 6\n");
    EXPECT_EQ(commands.setVariable("spins", "50 * 2"), "spins = 100\n");
    EXPECT_EQ(commands.setVariable("cnt", "nope"), "unknown name\n");
    EXPECT_EQ(commands.variables(), "int spins = 100\n");
    EXPECT_EQ(count("variables"), 2u);
}

TEST_F(ValueCommandsTest, VariablesAreSortedAndAskedOnceAStop) {
    host.vars = {{"total", "int", "12"}, {"name", "str", "a\tb"}, {"flag", "int", "0"}};
    host.loopList = {{1, 2, 0, 3}, {2, 3, 0, 4}, {0, -1, -1, -1}};
    paused();
    const std::string listed = "int flag = 0\n"
                               "str name = \"a\\tb\"\n"
                               "int total = 12\n"
                               "open repeat loops, outermost first:\n"
                               "  cnt = 1 in f0:4\n"
                               "  cnt = 2 in f0:5\n"
                               "  cnt = 0 in repeat\n";
    EXPECT_EQ(commands.variables(), listed);
    EXPECT_EQ(commands.variables(), listed);
    EXPECT_EQ(count("variables"), 1u);
    EXPECT_EQ(count("loops"), 1u);
    values.forget(); // the host went on
    commands.variables();
    EXPECT_EQ(count("variables"), 2u);
}

// An array prints as gdb prints one: its type and sizes, its first elements, a run of ten or
// more equal ones said once, and "..." where it has more than print shows (asked for once, as
// a page of at most 200).
TEST_F(ValueCommandsTest, AnArrayPrintsItsFirstElementsAndItsSize) {
    host.values["a"] = value("int", "");
    host.values["a"].value.dims = "10";
    host.arrays["a"] = {"1", "2", "3", "0", "0", "0", "0", "0", "0", "0"};
    host.values["z"] = value("int", "");
    host.values["z"].value.dims = "12";
    host.arrays["z"] = std::vector<std::string>(12, "0");
    host.values["big"] = value("double", "");
    host.values["big"].value.dims = "30,10";
    for (int i = 0; i < 300; ++i)
        host.arrays["big"].push_back(std::to_string(i % 3));
    host.values["a(2)"] = value("int", "3");
    host.values["s"] = value("str", "hi");
    paused();
    EXPECT_EQ(commands.print("a"), "a = int(10) {1, 2, 3, 0, 0, 0, 0, 0, 0, 0}\n");
    EXPECT_EQ(commands.print("z"), "z = int(12) {0 <repeats 12 times>}\n");
    const std::string big = commands.print("big");
    EXPECT_EQ(big.rfind("big = double(30,10) {0, 1, 2, 0, 1, 2", 0), 0u) << big;
    const std::string end = "2, 0, 1, ...}\n"; // elements 197 to 199, then more
    EXPECT_EQ(big.compare(big.size() - end.size(), end.size(), end), 0) << big;
    EXPECT_EQ(count("elements big 0 200"), 1u) << "one page of at most 200";
    EXPECT_EQ(commands.print("a(2)"), "a(2) = 3\n");
    EXPECT_EQ(commands.typeOf("a"), "type = int(10)\n");
    EXPECT_EQ(commands.typeOf("a(2)"), "type = int\n");
    EXPECT_EQ(commands.typeOf("s"), "type = str\n");
    EXPECT_EQ(commands.typeOf("nope"), "unknown name\n");
    host.vars = {{"a", "int", "", "10"}, {"s", "str", "hi"}};
    EXPECT_EQ(commands.variables(), "int a(10)\nstr s = \"hi\"\n");
}

TEST_F(ValueCommandsTest, LocalsSayThatAllVariablesAreGlobal) {
    paused();
    const std::string none = "no local variables: the script's variables are all global (info "
                             "variables lists them)\n";
    EXPECT_EQ(commands.variables(), "the script has set no variables yet\n");
    EXPECT_EQ(commands.locals(), none + "no repeat loop is open\n");
    host.loopList = {{4, 10, -1, -1}};
    values.forget();
    EXPECT_EQ(commands.locals(), none + "open repeat loops, outermost first:\n"
                                        "  cnt = 4 in repeat 10\n");
}

TEST_F(ValueCommandsTest, ACutListShowsWhatCameAndSaysSo) {
    host.vars = {{"a", "int", "1"}};
    host.listFailure = InspectOutcome::Cut;
    host.listMessage = "the answer was cut";
    paused();
    EXPECT_EQ(commands.variables(), "int a = 1\n"
                                    "... (the answer was cut)\n"
                                    "open repeat loops, outermost first:\n"
                                    "  ... (the answer was cut)\n");
    // The levels that came, then what did not: the main level among them.
    host.stack = {{"*inner", 1, 21}};
    EXPECT_EQ(commands.backtrace(1, 24), "#0  *inner at f1:25\n"
                                         "#1  ... (more levels, not shown: the answer was cut)\n");
}

TEST_F(ValueCommandsTest, NoControlByteOfTheHostsReachesTheTerminalAsItIs) {
    host.vars = {{"a\x1b[2Jb", "int", "1"}, {"t", "str", std::string("x\0\ry\x7f", 5)}};
    host.stack = {{"*in\nner", 0, 1}};
    host.values["e"] = inspectFailure<InspectValue>(InspectOutcome::HostError, "no\x1b]0;t\x07");
    host.values["k"] = value("str", "\x95\x5C");
    paused();
    EXPECT_EQ(commands.variables(), "int a\\033[2Jb = 1\nstr t = \"x\\000\\015y\\177\"\n");
    EXPECT_EQ(commands.backtrace(0, 4), "#0  *in\\nner at f0:5\n#1  main at f0:2\n");
    EXPECT_EQ(commands.print("e"), "no\\033]0;t\\007\n");
    // In the Shift_JIS code page the second byte of a character stays one; in a code page of
    // single bytes the same 0x5C is a backslash, escaped.
    EXPECT_EQ(commands.print("k"), "k = \"\x95\x5C\"\n");
    const unsigned codePage = kvotools::ansiCodePage();
    kvotools::setAnsiCodePage(1252);
    EXPECT_EQ(commands.print("k"), "k = \"\x95\\\\\"\n");
    kvotools::setAnsiCodePage(codePage);
}

TEST_F(ValueCommandsTest, BacktraceHasAFrameForEachGosubLevel) {
    // At f1:25 in *inner, entered from f1:22 in *middle, entered from a gosub the host
    // cannot place, in *outer, entered from the main level at f0:11.
    host.stack = {{"*inner", 1, 21}, {"*middle", -1, -1}, {"*outer", 0, 10}};
    paused();
    EXPECT_EQ(commands.backtrace(1, 24), "#0  *inner at f1:25\n"
                                         "#1  *middle at f1:22\n"
                                         "#2  *outer at a place the host does not know\n"
                                         "#3  main at f0:11\n");
    host.stack.clear();
    values.forget();
    EXPECT_EQ(commands.backtrace(0, 2), "#0  main at f0:3\n");
}

// frame, up and down select a gosub level as backtrace numbers them (up past the main level
// stops there), info frame says what called it and what it called, and a stop selects the
// current line's level again.
TEST_F(ValueCommandsTest, TheGosubLevelSelected) {
    host.stack = {{"*inner", 1, 21}, {"*outer", 0, 10}};
    paused();
    EXPECT_EQ(commands.moveFrame(1, 1, 24), "#1  *outer at f1:22\n");
    EXPECT_EQ(commands.selected(1, 24).line, 21);
    EXPECT_EQ(commands.moveFrame(5, 1, 24), "#2  main at f0:11\n");
    EXPECT_EQ(commands.moveFrame(1, 1, 24), "the main level is selected: there is none above it\n");
    EXPECT_EQ(commands.frameInfo(1, 24), "gosub level 2: main at f0:11\n"
                                         " the main level: called by none\n"
                                         " caller of #1  *outer at f1:22\n"
                                         " 2 gosub levels open at this stop\n");
    EXPECT_EQ(commands.moveFrame(-1, 1, 24), "#1  *outer at f1:22\n");
    EXPECT_EQ(commands.frameInfo(1, 24), "gosub level 1: *outer at f1:22\n"
                                         " called by #2  main at f0:11\n"
                                         " caller of #0  *inner at f1:25\n"
                                         " 2 gosub levels open at this stop\n");
    EXPECT_EQ(commands.frame(-1, 1, 24), "#1  *outer at f1:22\n"); // shown, not changed
    EXPECT_EQ(commands.frame(3, 1, 24), "no gosub level 3 (bt lists them)\n");
    EXPECT_EQ(commands.frame(0, 1, 24), "#0  *inner at f1:25\n");
    EXPECT_EQ(commands.moveFrame(-1, 1, 24),
              "the current line's level is selected: there is none below it\n");
    commands.moveFrame(2, 1, 24);
    commands.resetFrame(); // a stop
    EXPECT_EQ(commands.selectedFrame(), 0);
    EXPECT_EQ(count("stack"), 1u) << "the levels are asked once a stop";
}

// With a host that cannot tell its levels there is the current line's alone, and why.
TEST_F(ValueCommandsTest, NoLevelsToSelectWhereTheHostCannotTell) {
    host.inspects = false;
    paused();
    EXPECT_EQ(commands.moveFrame(1, 0, 4), std::string(kWhy) + "\n");
    EXPECT_EQ(commands.frame(1, 0, 4), std::string(kWhy) + "\n");
    EXPECT_EQ(commands.frame(-1, 0, 4), "#0  main at f0:5\n");
    EXPECT_EQ(commands.frameInfo(0, 4), "gosub level 0: main at f0:5\n" + std::string(kWhy) + "\n");
}

TEST_F(ValueCommandsTest, QuestionsTheHostCannotAnswerSayWhy) {
    host.listFailure = InspectOutcome::NotPaused;
    host.listMessage = "the script stopped at an exception, not at a line: its host cannot "
                       "answer";
    paused();
    const std::string why = std::string(host.listMessage) + "\n";
    EXPECT_EQ(commands.variables(), why);
    EXPECT_EQ(commands.locals(), "no local variables: the script's variables are all global "
                                 "(info variables lists them)\nthe open loops are not known: " +
                                     why);
    EXPECT_EQ(commands.backtrace(0, 21), "#0  f0:22\n" + why);
    // Not kept for the stop: the next command asks again, and an answer is kept.
    host.listFailure = InspectOutcome::Ok;
    host.stack = {{"*add", 0, 1}};
    EXPECT_EQ(commands.backtrace(0, 21), "#0  *add at f0:22\n#1  main at f0:2\n");
    EXPECT_EQ(commands.backtrace(0, 21), "#0  *add at f0:22\n#1  main at f0:2\n");
    EXPECT_EQ(count("stack"), 2u);
}

TEST_F(ValueCommandsTest, DisplaysAreNumberedShownAtEachStopAndDeleted) {
    host.values["spins"] = value("int", "6");
    host.values["total / 0"] =
        inspectFailure<InspectValue>(InspectOutcome::HostError, "division by zero");
    EXPECT_EQ(commands.showDisplays(), ""); // none yet
    EXPECT_EQ(commands.display("spins", false), "1: spins (shown at each stop)\n");
    paused();
    EXPECT_EQ(commands.display("total / 0", true), "2: total / 0: division by zero\n");
    EXPECT_EQ(commands.showDisplays(), "1: spins = 6\n2: total / 0: division by zero\n");
    EXPECT_EQ(commands.listDisplays(), "  1: spins\n  2: total / 0\n");
    EXPECT_EQ(commands.undisplay({1, 5}), "deleted display 1\nno display 5\n");
    // A number is never given twice.
    EXPECT_EQ(commands.display("spins", true), "3: spins = 6\n");
    EXPECT_EQ(commands.showDisplaysNow(), "2: total / 0: division by zero\n3: spins = 6\n");
    EXPECT_EQ(commands.undisplay({}), "deleted all displays\n");
    EXPECT_EQ(commands.undisplay({}), "no displays\n");
    EXPECT_EQ(commands.showDisplays(), "");
    EXPECT_EQ(commands.showDisplaysNow(), "no displays\n");
    EXPECT_EQ(commands.listDisplays(), "no displays\n");
}

TEST_F(ValueCommandsTest, AHostThatDoesNotInspectIsAskedNothingAndWhyIsSaid) {
    host.inspects = false;
    EXPECT_EQ(commands.display("spins", false), "1: spins (shown at each stop)\n");
    paused(); // learnt: it does not inspect
    const std::string why = std::string(kWhy) + "\n";
    host.asked.clear();
    EXPECT_EQ(commands.showDisplays(), why); // once, at the first stop
    EXPECT_EQ(commands.showDisplays(), "");
    EXPECT_EQ(commands.showDisplaysNow(), why);
    EXPECT_EQ(commands.display("total", true), why);
    EXPECT_EQ(commands.listDisplays(), "  1: spins\n"); // none was added
    EXPECT_EQ(commands.print("spins"), why);
    EXPECT_EQ(commands.setVariable("spins", "1"), why);
    EXPECT_EQ(commands.variables(), why);
    EXPECT_EQ(commands.locals(), why);
    EXPECT_EQ(commands.backtrace(0, 4), "#0  f0:5\n" + why);
    EXPECT_TRUE(host.asked.empty());
}

} // namespace
