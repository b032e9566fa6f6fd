// kvorun's answers to inspection requests, through the whole platform-free path a request
// takes: the front-end's bytes, the host's reader, kvorun's answer from the state of a real
// run at a reported line, the answer's bytes, and the front-end's typed reading of them.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "common/value_request_format.h"
#include "kvodbg/values/value_answer.h"
#include "kvorun/value_answers.h"
#include "kvorun/script_program.h"
#include "kvorun/script_runner.h"
#include "support/memory_files.h"

using namespace kvorun;
using kvodbg::InspectOutcome;
using kvotools::Fields;
using kvotools::InspectAnswer;

namespace {

using kvotest::MemoryFiles;

// Runs a script, calling atLine at every reported line with the script's state there.
struct PausingHost : ScriptHost {
    // May stay empty, and debugLine then reports to nobody. The state is lent for the one call, so
    // tests ask their questions inside the callback and keep only the answers.
    std::function<void(int32_t, int32_t, ScriptState&)> atLine;
    // Each printed text gets a line break here, which is why the expected outputs end in one: mes
    // "seen 6" arrives as "seen 6\n".
    std::string output;
    void print(const std::string& text) override { output += text + "\n"; }
    void debugLine(int32_t file, int32_t line, ScriptState& state) override {
        if (atLine) atLine(file, line, state);
    }
    // Returns at once, so a script's waits cost a test no time.
    void wait(int32_t) override {}
};

// Gives back what the script printed, with any error appended to it. A test that compares the
// whole text therefore also checks that the run ended without an error: a script that prints
// nothing must give exactly "".
std::string runWith(const std::string& script, PausingHost& host) {
    MemoryFiles files;
    files.files["main.as"] = script;
    Program program;
    std::string error;
    // A script that does not load has printed nothing and reported no line, so atLine has not run
    // when this text comes back.
    if (!loadProgram("main.as", files, program, error)) return "error: " + error;
    const RunResult result = runProgram(program, host);
    return result.ok ? host.output : host.output + "error: " + result.error;
}

// One request of that version, as bytes through the host's reader and kvorun's answer and
// back. Version 1 unless said, read by kvodbg's readers as version 1's answers.
InspectAnswer ask(ScriptState* state, uint32_t kind, const Fields& fields = {}, size_t room = 65536,
                  uint32_t version = 1, const StopReason& reason = StopReason()) {
    // Counts over all the tests of the process, so every request has a number of its own. The same
    // number goes into the request, the answer and the reading of it.
    static uint32_t id = 0;
    ++id;
    // The request states an answer size of 65536 whatever room is. A smaller room shortens only
    // the buffer handed to writeAnswer and readAnswer, so kvorun itself still answers as if it had
    // the full size.
    const std::string bytes = kvotools::buildRequest(kind, id, KVO_INSPECT_ANSWER_NAME_PREFIX "t",
                                                     65536, fields, version);
    kvotools::InspectRequest request;
    const kvotools::RequestCheck check =
        kvotools::readRequest(KVO_INSPECT_MAGIC, bytes.data(), bytes.size(), request);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
    // return.
    EXPECT_TRUE(check.answerable);
    // A request the reader refuses never reaches kvorun: its status goes straight into an answer
    // without fields. That is how a request of version 3 comes back.
    const InspectReply reply = check.status == KVO_INSPECT_OK
                                   ? answerInspection(request, state, reason)
                                   : InspectReply{check.status, {}};
    std::vector<char> buffer(room);
    // The version written is worked out from the request and the status, not copied from the
    // parameter: a request of version 3 is answered as version 2.
    kvotools::writeAnswer(buffer.data(), room, id, reply.status, reply.fields,
                          kvotools::answerVersion(request, reply.status));
    InspectAnswer answer;
    std::string why;
    EXPECT_TRUE(kvotools::readAnswer(buffer.data(), room, id, answer, why, version)) << why;
    return answer;
}

// Version 2 with the full room. The reason comes right after the fields here, since only
// STOP_REASON rows need to give one.
InspectAnswer askV2(ScriptState* state, uint32_t kind, const Fields& fields = {},
                    const StopReason& reason = StopReason()) {
    return ask(state, kind, fields, 65536, 2, reason);
}

// Goes through kvodbg's reader of version 1, so the result has a type and a value, or the host's
// message when the expression is refused.
kvodbg::InspectResult<kvodbg::InspectValue> evaluateAt(ScriptState& s, const std::string& text) {
    return kvodbg::readValue(ask(&s, KVO_INSPECT_EVALUATE, {text}), KVO_INSPECT_EVALUATE, 1);
}

// Two loops and two gosub levels; line 10 is reached six times, in the inner subroutine.
const char kNested[] = "_d 0,0:total = 5\n"
                       "_d 0,1:Name_X = 3\n"
                       "_d 0,2:repeat 3\n"
                       "_d 0,3:repeat 2\n"
                       "_d 0,4:gosub *outer\n"
                       "_d 0,5:loop\n"
                       "_d 0,6:loop\n"
                       "_d 0,7:mes \"seen \" + seen\n"
                       "_d 0,7:end\n"
                       "*outer:_d 0,8 gosub *inner\n"
                       "_d 0,9:return\n"
                       "*inner:_d 0,10 seen = total + 1\n"
                       "_d 0,11:return\n";

// Runs kNested and calls at with the state at the nth time line 10 is reported.
std::string atNthInnerLine(int nth, const std::function<void(ScriptState&)>& at) {
    PausingHost host;
    int hits = 0;
    host.atLine = [&](int32_t, int32_t line, ScriptState& s) {
        if (line == 10 && ++hits == nth) at(s);
    };
    return runWith(kNested, host);
}

// A line is reported before its statements run. At the third hit seen holds 6 from the two earlier
// hits, while at the first hit it would not be set yet.
TEST(KvorunInspection, ListsTheVariablesSetSoFarByName) {
    atNthInnerLine(3, [](ScriptState& s) {
        const auto r = kvodbg::readVariables(ask(&s, KVO_INSPECT_VARIABLES), 1);
        ASSERT_TRUE(r.ok()) << r.message;
        // Three and no more: cnt can be evaluated but is not listed as a variable. The size has to
        // be right before the elements below are indexed.
        ASSERT_EQ(r.value.size(), 3u);
        // Names as the language holds them: letter case folded.
        EXPECT_EQ(r.value[0].name, "name_x");
        EXPECT_EQ(r.value[0].type, "int");
        EXPECT_EQ(r.value[0].value, "3");
        EXPECT_EQ(r.value[1].name, "seen"); // set at the earlier hits
        EXPECT_EQ(r.value[1].value, "6");
        EXPECT_EQ(r.value[2].name, "total");
    });
}

// At the third hit the outer loop has finished one pass and the inner one has just been entered
// again, so the two counters differ (1 and 0) and a swapped order would show.
TEST(KvorunInspection, GivesEachOpenRepeatItsCounterOutermostFirst) {
    atNthInnerLine(3, [](ScriptState& s) { // outer pass 1, inner pass 0
        const auto r = kvodbg::readLoops(ask(&s, KVO_INSPECT_LOOPS));
        ASSERT_TRUE(r.ok()) << r.message;
        ASSERT_EQ(r.value.size(), 2u);
        EXPECT_EQ(r.value[0].counter, 1);
        EXPECT_EQ(r.value[0].limit, 3);
        EXPECT_EQ(r.value[0].line, 2); // the repeat's reported line
        EXPECT_EQ(r.value[1].counter, 0);
        EXPECT_EQ(r.value[1].limit, 2);
        EXPECT_EQ(r.value[1].line, 3);
    });
}

// The order is the reverse of the loops': the innermost level comes first. Each line is that of
// the gosub that made the call, not of the label it went to.
TEST(KvorunInspection, GivesEachGosubLevelItsLabelAndTheLineOfItsGosub) {
    atNthInnerLine(1, [](ScriptState& s) {
        const auto r = kvodbg::readGosubStack(ask(&s, KVO_INSPECT_GOSUB_STACK));
        ASSERT_TRUE(r.ok()) << r.message;
        ASSERT_EQ(r.value.size(), 2u);
        EXPECT_EQ(r.value[0].label, "*inner");
        EXPECT_EQ(r.value[0].file, 0);
        EXPECT_EQ(r.value[0].line, 8); // "*outer:_d 0,8 gosub *inner"
        EXPECT_EQ(r.value[1].label, "*outer");
        EXPECT_EQ(r.value[1].line, 4);
    });
}

// The gosub stands on a line without _d, so there is no reported position to give; -1 for both
// file and line says so. The only marker is on the return inside the subroutine, where the level
// is still open.
TEST(KvorunInspection, AGosubOnALineThatReportsNothingHasNoPosition) {
    PausingHost host;
    kvodbg::InspectResult<std::vector<kvodbg::GosubLevel>> stack;
    // The answer is copied out of the callback, so that the ASSERTs after the run can end the test
    // itself.
    host.atLine = [&](int32_t, int32_t, ScriptState& s) {
        stack = kvodbg::readGosubStack(ask(&s, KVO_INSPECT_GOSUB_STACK));
    };
    runWith("gosub *a\nend\n*a\n_d 0,3:return\n", host);
    ASSERT_TRUE(stack.ok()) << stack.message;
    ASSERT_EQ(stack.value.size(), 1u);
    EXPECT_EQ(stack.value[0].label, "*a");
    EXPECT_EQ(stack.value[0].file, -1);
    EXPECT_EQ(stack.value[0].line, -1);
}

// One expression and what it must give. For a refused expression type is left "" and is not
// compared, and text is the message.
struct EvaluateCase {
    const char* expression;
    InspectOutcome outcome;
    const char* type;
    const char* text; // the value, or the host's message
};

class KvorunEvaluate : public ::testing::TestWithParam<EvaluateCase> {};

// Each row gets a run of its own, held at the third hit with total 5, name_x 3, seen 6 and cnt 0.
TEST_P(KvorunEvaluate, EvaluatesInTheLanguageAtThePausedLine) {
    const EvaluateCase& c = GetParam();
    const std::string out = atNthInnerLine(3, [&](ScriptState& s) {
        const auto r = evaluateAt(s, c.expression);
        EXPECT_EQ(r.outcome, c.outcome) << c.expression << ": " << r.message;
        if (r.ok()) {
            EXPECT_EQ(r.value.type, c.type) << c.expression;
            EXPECT_EQ(r.value.value, c.text) << c.expression;
        } else {
            EXPECT_EQ(r.message, c.text) << c.expression;
        }
    });
    // The full output is compared after every row, the refused ones included: an error in an
    // expression must neither end the script nor change total, from which seen is computed.
    EXPECT_EQ(out, "seen 6\n") << "the script ran on unchanged after " << c.expression;
}

// The first row is 5 * 2 + 0 = 10. -2147483648 / -1 would be 2147483648, one more than a 32-bit
// int holds, so it has to be refused, whereas 7 / -1 is fine. Statement words are found inside
// brackets and after a sign too, but only as whole names: repeats and gosub_x are variables never
// set, so their sum is 0.
const EvaluateCase kEvaluateCases[] = {
    {"total * 2 + cnt", InspectOutcome::Ok, "int", "10"},
    {"NAME_X", InspectOutcome::Ok, "int", "3"},
    {"cnt", InspectOutcome::Ok, "int", "0"}, // the innermost loop's
    {"never_set", InspectOutcome::Ok, "int", "0"},
    {"\"t\" + total", InspectOutcome::Ok, "str", "t5"},
    {"  total  ", InspectOutcome::Ok, "int", "5"},
    {"1 / 0", InspectOutcome::HostError, "", "division by zero"},
    {"total \\ (name_x - 3)", InspectOutcome::HostError, "", "division by zero"},
    {"-2147483648 / -1", InspectOutcome::HostError, "", "division overflows"},
    {"-2147483648 \\ -1", InspectOutcome::HostError, "", "division overflows"},
    {"7 / -1", InspectOutcome::Ok, "int", "-7"},
    {"-\"x\"", InspectOutcome::HostError, "", "a number is needed here"},
    {"(", InspectOutcome::HostError, "", "expression expected"},
    {"", InspectOutcome::HostError, "", "expression expected"},
    {"total total", InspectOutcome::HostError, "", "unexpected 'total' after the expression"},
    {"total : mes 1", InspectOutcome::HostError, "", "unexpected ': mes 1' after the expression"},
    // A statement word is no variable that could have a value (a hover on it shows none).
    {"repeat", InspectOutcome::HostError, "", "'repeat' is a statement, not a value"},
    {"MES", InspectOutcome::HostError, "", "'mes' is a statement, not a value"},
    {"_d", InspectOutcome::HostError, "", "'_d' is a statement, not a value"},
    {"gosub *outer", InspectOutcome::HostError, "", "'gosub' is a statement, not a value"},
    {"1 + (2 * -loop)", InspectOutcome::HostError, "", "'loop' is a statement, not a value"},
    {"repeats + gosub_x", InspectOutcome::Ok, "int", "0"},
};
INSTANTIATE_TEST_SUITE_P(Inspection, KvorunEvaluate, ::testing::ValuesIn(kEvaluateCases));

// What an assignment at a pause gives: the next line sees it, a text included.
struct AssignedCase {
    // The name is the request's first field and the expression its second.
    const char* name;
    const char* expression;
    const char* output; // the script's: seen = total + 1 after the pause
    const char* type;
    const char* value;
};

class KvorunAssigned : public ::testing::TestWithParam<AssignedCase> {};

// Assigns at the first hit, before seen = total + 1 of that line has run, so that very line
// already works with the new value.
TEST_P(KvorunAssigned, IsWhatTheNextLineSees) {
    const AssignedCase& c = GetParam();
    PausingHost host;
    kvodbg::InspectResult<kvodbg::InspectValue> set;
    bool done = false;
    host.atLine = [&](int32_t, int32_t line, ScriptState& s) {
        // Without done the assignment would run at all six hits: total + 37 would climb from 5 to
        // 227 and the script would print "seen 228" instead of "seen 43".
        if (line != 10 || done) return;
        done = true;
        set = kvodbg::readValue(ask(&s, KVO_INSPECT_ASSIGN, {c.name, c.expression}),
                                KVO_INSPECT_ASSIGN, 1);
    };
    // The run must come first: set is filled by the callback during it and read only afterwards.
    EXPECT_EQ(runWith(kNested, host), c.output);
    ASSERT_TRUE(set.ok()) << set.message;
    EXPECT_EQ(set.value.type, c.type);
    EXPECT_EQ(set.value.value, c.value);
}

// The first row names total in capitals and sets 5 + 37 = 42, so seen is 43. In the second, total
// becomes the text t1.500000, and + 1 then joins the character 1 to it: the last digit of
// t1.5000001 is that 1 and not part of the number.
const AssignedCase kAssignedCases[] = {
    {"TOTAL", "total + 37", "seen 43\n", "int", "42"},
    // A variable set to a text becomes one: seen = total + 1 joins from then on.
    {"total", "\"t\" + 1.5", "seen t1.5000001\n", "str", "t1.500000"},
};
INSTANTIATE_TEST_SUITE_P(Inspection, KvorunAssigned, ::testing::ValuesIn(kAssignedCases));

// A target or an expression that must be refused, with the exact message. There is no type or
// value to expect.
struct AssignCase {
    const char* name;
    const char* expression;
    const char* message;
};

class KvorunAssign : public ::testing::TestWithParam<AssignCase> {};

// An unchanged total of 5 gives "seen 6" at the end, so the output shows that the refused
// assignment left no trace.
TEST_P(KvorunAssign, RefusesWhatTheLanguageCannotSetAndChangesNothing) {
    const AssignCase& c = GetParam();
    const std::string out = atNthInnerLine(1, [&](ScriptState& s) {
        const auto r = kvodbg::readValue(ask(&s, KVO_INSPECT_ASSIGN, {c.name, c.expression}),
                                         KVO_INSPECT_ASSIGN, 1);
        EXPECT_EQ(r.outcome, InspectOutcome::HostError) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
    });
    EXPECT_EQ(out, "seen 6\n") << c.name;
}

// The rows fail on the name or, where the name is total, on the expression. Some messages quote
// the name as it was sent ('Dim'), while cnt is told in small letters even when CNT was asked for.
// An element such as a(1) is refused in version 1 only; version 2 sets it.
const AssignCase kAssignCases[] = {
    {"cnt", "1", "cnt cannot be assigned"},
    {"CNT", "1", "cnt cannot be assigned"},
    {"repeat", "1", "'repeat' is a statement, not a variable"},
    {"9a", "1", "'9a' is not a variable name"},
    {"", "1", "'' is not a variable name"},
    {"a b", "1", "'a b' is not a variable name"},
    {"total", "-\"text\"", "a number is needed here"},
    {"a(1)", "1", "'a(1)': only a whole variable can be set here, not an element"},
    {"strlen", "1", "'strlen' is a function, not a variable"},
    {"Dim", "1", "'Dim' is a statement, not a variable"},
    {"total", "1 / 0", "division by zero"},
    {"total", "total +", "expression expected"},
};
INSTANTIATE_TEST_SUITE_P(Inspection, KvorunAssign, ::testing::ValuesIn(kAssignCases));

// Every type and arrays of each, as version 1 of the convention tells them.
std::string typedScript() {
    // The one marker stands after all the assignments, so a callback runs once and sees every
    // variable complete. The 70 x's are there to pass the 64 characters after which version 1 cuts
    // an element's text. The leading std::string lets the pieces be joined with +.
    return std::string("i = 1 : d = 1.5 : s = \"t\"\n"
                       "dim a, 3 : a(0) = 1 : a(1) = 2 : a(2) = 3\n"
                       "sdim t, 8, 2, 2 : t(0) = \"a\\\"b\" : t(1, 1) = \"x y\"\n"
                       "dim big, 20 : big(19) = 9\n"
                       "ddim r, 2 : r(1) = 0.25\n"
                       "sdim longs, 1, 1 : longs(0) = \"") +
           std::string(70, 'x') + "\"\n_d 0,5:end\n";
}

// The list is in the order of the names, not of their creation: i is set first but comes fourth.
TEST(KvorunInspection, ListsEachVariableWithItsTypeAndAnArrayWithItsSizes) {
    PausingHost host;
    kvodbg::InspectResult<std::vector<kvodbg::HostVariable>> r;
    host.atLine = [&](int32_t, int32_t, ScriptState& s) {
        r = kvodbg::readVariables(ask(&s, KVO_INSPECT_VARIABLES), 1);
    };
    // The script prints nothing, so any text here would be an error in the script itself.
    ASSERT_EQ(runWith(typedScript(), host), "");
    ASSERT_TRUE(r.ok()) << r.message;
    // Version 1 shows 16 elements and then dots. big has 20, and its only value that is not zero,
    // big(19) = 9, lies beyond the cut and does not appear.
    const std::string zeros = "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ...";
    // The dots stand inside the closing quote, so a cut text still has both its quotes.
    const std::string cut = "\"" + std::string(64, 'x') + "...\"";
    // Texts in an array are quoted and escaped, a single one is not: s reads t, while t(0) reads
    // "a\"b". The elements of t run with the first index fastest, (0,0), (1,0), (0,1), (1,1),
    // which puts "x y" last.
    const std::vector<std::vector<std::string>> expected{
        {"a", "int(3)", "1, 2, 3"},  {"big", "int(20)", zeros},
        {"d", "double", "1.500000"}, {"i", "int", "1"},
        {"longs", "str(1)", cut},    {"r", "double(2)", "0.000000, 0.250000"},
        {"s", "str", "t"},           {"t", "str(2,2)", "\"a\\\"b\", \"\", \"\", \"x y\""},
    };
    // ASSERT, because the loop indexes r.value by the length of expected.
    ASSERT_EQ(r.value.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r.value[i].name, expected[i][0]);
        EXPECT_EQ(r.value[i].type, expected[i][1]) << expected[i][0];
        EXPECT_EQ(r.value[i].value, expected[i][2]) << expected[i][0];
    }
}

TEST(KvorunInspection, EvaluatesElementsAndFunctionsWithTheirTypes) {
    // The left operand decides the type: d + 1 is a double, s + d a text, and 1 / 0.5 divides by
    // 0.5 taken as an int, which is 0, while 1.0 / 0 is a double's inf. length(big) + length2(t)
    // is 20 + 2. A plain a gives its first element in version 1. never, which was never set,
    // counts as having the one element 0.
    const EvaluateCase cases[] = {
        {"a(1)", InspectOutcome::Ok, "int", "2"},
        {"a", InspectOutcome::Ok, "int", "1"},
        {"t(1, 1)", InspectOutcome::Ok, "str", "x y"},
        {"r(1) * 2", InspectOutcome::Ok, "double", "0.500000"},
        {"d + 1", InspectOutcome::Ok, "double", "2.500000"},
        {"s + d", InspectOutcome::Ok, "str", "t1.500000"},
        {"length(big) + length2(t)", InspectOutcome::Ok, "int", "22"},
        {"strmid(t(1,1), 2, 1)", InspectOutcome::Ok, "str", "y"},
        {"a(3)", InspectOutcome::HostError, "", "index 3 out of range 0..2 of 'a'"},
        {"t(2)", InspectOutcome::HostError, "", "index 2 out of range 0..1 of 't' (dimension 1)"},
        {"never(1)", InspectOutcome::HostError, "", "index 1 out of range 0..0 of 'never'"},
        {"1.0 / 0", InspectOutcome::Ok, "double", "inf"},
        {"1 / 0.5", InspectOutcome::HostError, "", "division by zero"},
    };
    PausingHost host;
    host.atLine = [&](int32_t, int32_t, ScriptState& s) {
        for (const EvaluateCase& c : cases) {
            const auto r = evaluateAt(s, c.expression);
            EXPECT_EQ(r.outcome, c.outcome) << c.expression << ": " << r.message;
            // Type and value are joined into one text so that a single comparison covers both; a
            // refused expression is compared by its message alone.
            EXPECT_EQ(r.ok() ? r.value.type + " " + r.value.value : r.message,
                      r.ok() ? std::string(c.type) + " " + c.text : std::string(c.text))
                << c.expression;
        }
    };
    ASSERT_EQ(runWith(typedScript(), host), "");
}

// Assigning to a name the script never used creates the variable. It is set as Fresh@1 and read as
// fresh@1, so the folding of letter case must be the same on both paths.
TEST(KvorunInspection, ANewVariableCanBeSet) {
    atNthInnerLine(1, [](ScriptState& s) {
        const auto set = kvodbg::readValue(ask(&s, KVO_INSPECT_ASSIGN, {"Fresh@1", "-4"}),
                                           KVO_INSPECT_ASSIGN, 1);
        EXPECT_EQ(set.value.value, "-4") << set.message;
        const auto r = evaluateAt(s, "fresh@1 * 2");
        EXPECT_EQ(r.value.value, "-8") << r.message;
        // Names of Shift_JIS characters whose second byte is 0x5C or a letter: each whole.
        EXPECT_TRUE(
            kvodbg::readValue(ask(&s, KVO_INSPECT_ASSIGN, {"\x83\x5c", "2"}), KVO_INSPECT_ASSIGN, 1)
                .ok());
        // The second byte, 0x41, is the letter A in ASCII. Folding it by itself would turn this
        // name into the different name \x83\x61.
        EXPECT_TRUE(
            kvodbg::readValue(ask(&s, KVO_INSPECT_ASSIGN, {"\x83\x41", "5"}), KVO_INSPECT_ASSIGN, 1)
                .ok());
        const auto both = evaluateAt(s, "\x83\x5c * 3 + \x83\x41 + \x83\x61");
        EXPECT_EQ(both.value.value, "11") << both.message;
    });
}

// A null state is how the host says that no script is held. The requests are well formed, so
// nothing but the missing pause can be the cause of the refusal.
TEST(KvorunInspection, OutsideAPauseEveryRequestIsNotPaused) {
    for (uint32_t kind : {KVO_INSPECT_VARIABLES, KVO_INSPECT_LOOPS, KVO_INSPECT_GOSUB_STACK}) {
        const InspectAnswer a = ask(nullptr, kind);
        EXPECT_EQ(a.status, KVO_INSPECT_NOT_PAUSED) << kind;
        // The reader of variables is given the answers of the other kinds as well: the status
        // decides the outcome before any field matters.
        EXPECT_EQ(kvodbg::readVariables(a).outcome, InspectOutcome::NotPaused);
    }
    // Apart from the loop because it carries a field, its expression.
    EXPECT_EQ(ask(nullptr, KVO_INSPECT_EVALUATE, {"1"}).status, KVO_INSPECT_NOT_PAUSED);
}

// Calls answerInspection directly, without the bytes and the reader in between, so that kvorun's
// own checks are the ones tested.
TEST(KvorunInspection, AKindItDoesNotKnowAndFieldsThatDoNotFitAreRefused) {
    atNthInnerLine(1, [](ScriptState& s) {
        kvotools::InspectRequest unknown;
        unknown.version = 2;
        unknown.kind = 9;
        EXPECT_EQ(answerInspection(unknown, &s).status, KVO_INSPECT_UNKNOWN_KIND);
        kvotools::InspectRequest bare; // evaluate without its expression: never indexed
        bare.kind = KVO_INSPECT_EVALUATE;
        EXPECT_EQ(answerInspection(bare, &s).status, KVO_INSPECT_MALFORMED);
    });
}

TEST(KvorunInspection, ALongListIsCutToWholeVariables) {
    std::string script;
    // The numbers start at 1000 so that all names have four digits, and their order as text is
    // also the order of their numbers.
    for (int i = 0; i < 300; ++i)
        script += "v" + std::to_string(1000 + i) + " = " + std::to_string(i) + "\n";
    script += "_d 0,300:end\n";
    PausingHost host;
    kvodbg::InspectResult<std::vector<kvodbg::HostVariable>> cut, whole;
    host.atLine = [&](int32_t, int32_t, ScriptState& s) {
        // Both lists are asked for at the same pause, so they tell the same state and differ only
        // by the room, 1000 bytes against 65536.
        cut = kvodbg::readVariables(ask(&s, KVO_INSPECT_VARIABLES, {}, 1000), 1);
        whole = kvodbg::readVariables(ask(&s, KVO_INSPECT_VARIABLES), 1);
    };
    runWith(script, host);
    ASSERT_TRUE(whole.ok()) << whole.message;
    EXPECT_EQ(whole.value.size(), 300u);
    EXPECT_EQ(cut.outcome, InspectOutcome::Cut);
    EXPECT_FALSE(cut.message.empty());
    // Loose bounds, since the exact count depends on how the answer lays out its bytes. More than
    // ten shows that the cut keeps what fits, fewer than 300 that there was a cut at all.
    ASSERT_GT(cut.value.size(), 10u);
    ASSERT_LT(cut.value.size(), 300u);
    // The cut list has to be a prefix of the whole one, its last record included: a value cut off
    // halfway would differ here.
    for (size_t i = 0; i < cut.value.size(); ++i) {
        EXPECT_EQ(cut.value[i].name, whole.value[i].name);
        EXPECT_EQ(cut.value[i].value, whole.value[i].value) << "record " << i << " is whole";
    }
}

// Version 2's answers, field by field, at the third time line 10 is reported (total 5,
// name_x 3, seen 6; cnt 0 in the inner loop).
struct V2Case {
    // Names the row in the test's output; the request does not carry it.
    const char* what;
    uint32_t kind;
    Fields fields;
    int32_t status;
    Fields answer;
};

// GoogleTest finds this through the argument's type, so it has to stay in the same namespace as
// V2Case. Without it a failing row would be shown as raw bytes.
void PrintTo(const V2Case& c, std::ostream* os) {
    *os << c.what;
}

class KvorunV2 : public ::testing::TestWithParam<V2Case> {};

// Compares the fields as they arrive, not through kvodbg's readers, so a field added, dropped or
// moved fails here.
TEST_P(KvorunV2, AnswersInVersion2sFields) {
    const V2Case& c = GetParam();
    atNthInnerLine(3, [&](ScriptState& s) {
        const InspectAnswer a = askV2(&s, c.kind, c.fields);
        EXPECT_EQ(a.version, 2u);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.fields, c.answer);
    });
}

// A variable takes four fields, with dims empty for one that is no array. A loop also takes four,
// counter, limit, file and line: "1", "3", "0", "2" is the outer one. total / 0 passes the check
// because it parses, although evaluating it would fail. The text after \xff is a literal of its
// own, as \xff0 would be read as one longer escape.
const V2Case kV2Cases[] = {
    {"variables: name, type, dims, value",
     KVO_INSPECT_VARIABLES,
     {},
     KVO_INSPECT_OK,
     {"name_x", "int", "", "3", "seen", "int", "", "6", "total", "int", "", "5"}},
    {"evaluate: type, dims, value",
     KVO_INSPECT_EVALUATE,
     {"total * 2"},
     KVO_INSPECT_OK,
     {"int", "", "10"}},
    {"a str keeps its bytes",
     KVO_INSPECT_EVALUATE,
     {"\"a\\\"b\xff\" + cnt"},
     KVO_INSPECT_OK,
     {"str", "",
      "a\"b\xff"
      "0"}},
    {"evaluate refused", KVO_INSPECT_EVALUATE, {"1 / 0"}, KVO_INSPECT_FAILED, {"division by zero"}},
    {"assign: the value as stored",
     KVO_INSPECT_ASSIGN,
     {"Fresh", "total + 1"},
     KVO_INSPECT_OK,
     {"int", "", "6"}},
    {"loops as in version 1",
     KVO_INSPECT_LOOPS,
     {},
     KVO_INSPECT_OK,
     {"1", "3", "0", "2", "0", "2", "0", "3"}},
    {"elements of a value that is no array",
     KVO_INSPECT_ELEMENTS,
     {"total", "0", "10"},
     KVO_INSPECT_FAILED,
     {"'total' is not an array"}},
    {"elements of an expression that does not parse",
     KVO_INSPECT_ELEMENTS,
     {"total +", "0", "1"},
     KVO_INSPECT_FAILED,
     {"expression expected"}},
    {"stop reason of a pause the plug-in made",
     KVO_INSPECT_STOP_REASON,
     {},
     KVO_INSPECT_OK,
     {"none", ""}},
    {"check parses and evaluates nothing", KVO_INSPECT_CHECK, {"total / 0"}, KVO_INSPECT_OK, {}},
    {"check of a text that is no expression",
     KVO_INSPECT_CHECK,
     {"total total"},
     KVO_INSPECT_FAILED,
     {"unexpected 'total' after the expression"}},
    {"check of half an expression",
     KVO_INSPECT_CHECK,
     {"(total"},
     KVO_INSPECT_FAILED,
     {"')' expected"}},
};
// The prefix registers these rows as Inspection/KvorunV2. That keeps them apart from the plain
// TESTs below, which use the suite name KvorunV2 without the fixture.
INSTANTIATE_TEST_SUITE_P(Inspection, KvorunV2, ::testing::ValuesIn(kV2Cases));

TEST(KvorunV2, Version1sRequestsAreAnsweredTheVersion1WayAndItsKindsOnly) {
    atNthInnerLine(3, [](ScriptState& s) {
        const InspectAnswer vars = ask(&s, KVO_INSPECT_VARIABLES);
        EXPECT_EQ(vars.version, 1u);
        // Three fields for each variable where version 2 has four: there is no dims field.
        EXPECT_EQ(vars.fields,
                  (Fields{"name_x", "int", "3", "seen", "int", "6", "total", "int", "5"}));
        EXPECT_EQ(ask(&s, KVO_INSPECT_EVALUATE, {"total"}).fields, (Fields{"int", "5"}));
        // Each kind is sent with the number of fields it takes in version 2, so the refusal is due
        // to the version and not to missing fields. That a is not set in this script does not
        // matter, since nothing is evaluated.
        for (uint32_t kind : {KVO_INSPECT_ELEMENTS, KVO_INSPECT_STOP_REASON, KVO_INSPECT_CHECK})
            EXPECT_EQ(ask(&s, kind,
                          kind == KVO_INSPECT_ELEMENTS ? Fields{"a", "0", "1"}
                          : kind == KVO_INSPECT_CHECK  ? Fields{"a"}
                                                       : Fields{})
                          .status,
                      KVO_INSPECT_UNKNOWN_KIND)
                << kind;
    });
}

// The status and the version together tell a newer front-end which version to fall back to.
// readAnswer is told to expect 3 here and must still accept an answer marked 2.
TEST(KvorunV2, ARequestOfALaterVersionIsRefusedWithTheHostsOwn) {
    atNthInnerLine(1, [](ScriptState& s) {
        const InspectAnswer a = ask(&s, KVO_INSPECT_VARIABLES, {}, 4096, 3);
        EXPECT_EQ(a.status, KVO_INSPECT_OTHER_VERSION);
        EXPECT_EQ(a.version, 2u);
    });
}

// What STOP_REASON says for each reason a stop is made for.
TEST(KvorunV2, TheStopReasonCarriesItsKindsFields) {
    // Every kind starts with its name and its ids, joined by commas and empty if there are none. A
    // message follows where the kind has one, and a watch adds name, old value and new value for
    // each change: two changes make 2 + 2 * 3 = 8 fields.
    StopReason breakpoint;
    breakpoint.kind = StopReason::Kind::Breakpoint;
    breakpoint.ids = {3, 15};
    StopReason condition;
    condition.kind = StopReason::Kind::Condition;
    condition.ids = {4};
    condition.message = "division by zero";
    StopReason watch;
    watch.kind = StopReason::Kind::Watch;
    watch.ids = {7, 8};
    watch.changes = {{"total", "5", "6"}, {"a(3)", "x", "y"}};
    StopReason error;
    error.kind = StopReason::Kind::ScriptError;
    error.message = "main.as(3): a number is needed here";
    StopReason fault;
    fault.kind = StopReason::Kind::Exception;
    fault.message = "division by zero (exception 0xc0000094 at 0x00401000)";
    const std::pair<StopReason, Fields> cases[] = {
        {StopReason(), {"none", ""}},
        {breakpoint, {"breakpoint", "3,15"}},
        {condition, {"condition", "4", "division by zero"}},
        {watch, {"watch", "7,8", "total", "5", "6", "a(3)", "x", "y"}},
        {error, {"script-error", "", "main.as(3): a number is needed here"}},
        {fault, {"exception", "", "division by zero (exception 0xc0000094 at 0x00401000)"}},
    };
    // One pause is enough for all the cases, because the reason is handed to answerInspection as
    // an argument and is not read from the script's state.
    atNthInnerLine(1, [&](ScriptState& s) {
        for (const auto& c : cases)
            EXPECT_EQ(askV2(&s, KVO_INSPECT_STOP_REASON, {}, c.first).fields, c.second)
                << c.second[0];
    });
    // With a reason but no state the answer is still NOT_PAUSED: the pause is what counts.
    EXPECT_EQ(askV2(nullptr, KVO_INSPECT_STOP_REASON, {}, breakpoint).status,
              KVO_INSPECT_NOT_PAUSED);
}

// Version 2's typed values and arrays, at the end of typedScript().
struct TypedCase {
    const char* what;
    uint32_t kind;
    Fields fields;
    int32_t status;
    Fields answer;
};

// A type of its own needs a PrintTo of its own; the one for V2Case does not apply.
void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.what;
}

class KvorunTypedV2 : public ::testing::TestWithParam<TypedCase> {};

// Each row runs the script afresh, so a row that sets a(2) to 7 cannot change what the row listing
// the elements of a finds.
TEST_P(KvorunTypedV2, TellsTypesDimsAndElements) {
    const TypedCase& c = GetParam();
    PausingHost host;
    host.atLine = [&](int32_t, int32_t, ScriptState& s) {
        const InspectAnswer a = askV2(&s, c.kind, c.fields);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.fields, c.answer);
    };
    ASSERT_EQ(runWith(typedScript(), host), "");
}

// ELEMENTS takes an expression, a start and a count. In t, of 2 by 2, position 1 is index 1,0,
// position 2 is 0,1 and position 3 is 1,1. For big, 19 + 4294967295 would wrap to 18 in 32 bits,
// so the page must be limited without that sum. Unlike version 1, an array's bare name gives type
// and dims with an empty value. r(1) set to 3 is told as 3.000000, the value as stored in a double
// array.
const TypedCase kTypedCases[] = {
    {"every variable with its type and dims, an array without a value",
     KVO_INSPECT_VARIABLES,
     {},
     KVO_INSPECT_OK,
     {"a",        "int", "3",   "",    "big", "int",   "20",  "",    "d",   "double", "",
      "1.500000", "i",   "int", "",    "1",   "longs", "str", "1",   "",    "r",      "double",
      "2",        "",    "s",   "str", "",    "t",     "t",   "str", "2,2", ""}},
    {"an array's name is the array",
     KVO_INSPECT_EVALUATE,
     {"T"},
     KVO_INSPECT_OK,
     {"str", "2,2", ""}},
    {"an element is a single value",
     KVO_INSPECT_EVALUATE,
     {"t(1, 1)"},
     KVO_INSPECT_OK,
     {"str", "", "x y"}},
    {"a real", KVO_INSPECT_EVALUATE, {"d * 2"}, KVO_INSPECT_OK, {"double", "", "3.000000"}},
    {"a page of elements",
     KVO_INSPECT_ELEMENTS,
     {"a", "0", "10"},
     KVO_INSPECT_OK,
     {"0", "int", "1", "1", "int", "2", "2", "int", "3"}},
    {"elements of two dimensions, the first index fastest",
     KVO_INSPECT_ELEMENTS,
     {"t", "1", "3"},
     KVO_INSPECT_OK,
     {"1,0", "str", "", "0,1", "str", "", "1,1", "str", "x y"}},
    {"a page inside", KVO_INSPECT_ELEMENTS, {"big", "18", "1"}, KVO_INSPECT_OK, {"18", "int", "0"}},
    {"a page that runs past the end",
     KVO_INSPECT_ELEMENTS,
     {"big", "19", "4294967295"},
     KVO_INSPECT_OK,
     {"19", "int", "9"}},
    {"a page beyond the end is empty",
     KVO_INSPECT_ELEMENTS,
     {"big", "20", "5"},
     KVO_INSPECT_OK,
     {}},
    {"reals' elements",
     KVO_INSPECT_ELEMENTS,
     {"r", "0", "2"},
     KVO_INSPECT_OK,
     {"0", "double", "0.000000", "1", "double", "0.250000"}},
    {"elements of a plain variable",
     KVO_INSPECT_ELEMENTS,
     {"i", "0", "1"},
     KVO_INSPECT_FAILED,
     {"'i' is not an array"}},
    {"elements of an element",
     KVO_INSPECT_ELEMENTS,
     {"a(1)", "0", "1"},
     KVO_INSPECT_FAILED,
     {"'a(1)' is not an array"}},
    {"a start that is no number",
     KVO_INSPECT_ELEMENTS,
     {"a", "-1", "1"},
     KVO_INSPECT_FAILED,
     {"the start and the count of elements are decimal numbers"}},
    {"a count beyond 32 bits",
     KVO_INSPECT_ELEMENTS,
     {"a", "0", "4294967296"},
     KVO_INSPECT_FAILED,
     {"the start and the count of elements are decimal numbers"}},
    {"an element set", KVO_INSPECT_ASSIGN, {"a(2)", "a(0) + 6"}, KVO_INSPECT_OK, {"int", "", "7"}},
    {"an element of two dimensions set",
     KVO_INSPECT_ASSIGN,
     {"T(0, 1)", "\"q\""},
     KVO_INSPECT_OK,
     {"str", "", "q"}},
    {"an element keeps its array's type",
     KVO_INSPECT_ASSIGN,
     {"r(1)", "3"},
     KVO_INSPECT_OK,
     {"double", "", "3.000000"}},
    {"an element out of range",
     KVO_INSPECT_ASSIGN,
     {"a(5)", "1"},
     KVO_INSPECT_FAILED,
     {"index 5 out of range 0..2 of 'a'"}},
    {"a text into an int array",
     KVO_INSPECT_ASSIGN,
     {"a(1)", "\"x\""},
     KVO_INSPECT_FAILED,
     {"a number is needed here"}},
    {"an index that divides by zero is an error, not a fault",
     KVO_INSPECT_ASSIGN,
     {"a(1 / 0)", "1"},
     KVO_INSPECT_FAILED,
     {"division by zero"}},
    {"an array set whole keeps its elements",
     KVO_INSPECT_ASSIGN,
     {"a", "9"},
     KVO_INSPECT_OK,
     {"int", "3", ""}},
    {"a function's call is no target",
     KVO_INSPECT_ASSIGN,
     {"strlen(s)", "1"},
     KVO_INSPECT_FAILED,
     {"'strlen(s)' is neither a variable nor one of its elements"}},
    {"a statement's word is no array",
     KVO_INSPECT_ASSIGN,
     {"repeat(1)", "1"},
     KVO_INSPECT_FAILED,
     {"'repeat(1)' is a statement, not a variable"}},
};
INSTANTIATE_TEST_SUITE_P(Inspection, KvorunTypedV2, ::testing::ValuesIn(kTypedCases));

TEST(KvorunTypedV2, AnElementSetIsWhatTheScriptSeesNext) {
    PausingHost host;
    int line = 0;
    host.atLine = [&](int32_t, int32_t l, ScriptState& s) {
        line = l;
        if (l == 1) {
            EXPECT_EQ(askV2(&s, KVO_INSPECT_ASSIGN, {"a(1)", "40"}).status, KVO_INSPECT_OK);
        }
    };
    EXPECT_EQ(runWith("dim a, 3\n_d 0,1:mes a(1) + 2\n", host), "42\n");
    // Shows that the callback ran, and so that its check on the status was made.
    EXPECT_EQ(line, 1);
}

TEST(KvorunTypedV2, AHugePageIsBuiltOnlyAsFarAsItsAnswerGoes) {
    PausingHost host;
    host.atLine = [&](int32_t, int32_t, ScriptState& s) {
        // Built by hand because ask states an answer size of 65536 in every request, and the small
        // size is the point here.
        kvotools::InspectRequest request;
        request.version = 2;
        request.kind = KVO_INSPECT_ELEMENTS;
        request.answerSize = 256;
        // The count fits in 32 unsigned bits but is far above both the 16000000 elements and the
        // largest int32_t, so it must not pass through a signed int.
        request.fields = {"a", "0", "4000000000"};
        const InspectReply reply = answerInspection(request, &s);
        EXPECT_EQ(reply.status, KVO_INSPECT_OK);
        // Some 250 bytes of fields and the one past them: not the 16 M elements.
        EXPECT_GT(reply.fields.size(), 30u);
        // With three fields to an element, fewer than 60 fields means fewer than 20 elements: the
        // work follows the size of the answer, not the count asked for or the length of the array.
        EXPECT_LT(reply.fields.size(), 60u);
        EXPECT_EQ(reply.fields[0], "0");
    };
    EXPECT_EQ(runWith("dim a, 16000000\n_d 0,1:end\n", host), "");
}

} // namespace
