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
    std::function<void(int32_t, int32_t, ScriptState&)> atLine;
    std::string output;
    void print(const std::string& text) override { output += text + "\n"; }
    void debugLine(int32_t file, int32_t line, ScriptState& state) override {
        if (atLine) atLine(file, line, state);
    }
    void wait(int32_t) override {}
};

std::string runWith(const std::string& script, PausingHost& host) {
    MemoryFiles files;
    files.files["main.as"] = script;
    Program program;
    std::string error;
    if (!loadProgram("main.as", files, program, error)) return "error: " + error;
    const RunResult result = runProgram(program, host);
    return result.ok ? host.output : host.output + "error: " + result.error;
}

// One request, as bytes through the host's reader and kvorun's answer and back.
InspectAnswer ask(ScriptState* state, uint32_t kind, const Fields& fields = {},
                  size_t room = 65536) {
    static uint32_t id = 0;
    ++id;
    const std::string bytes =
        kvotools::buildRequest(kind, id, KVO_INSPECT_ANSWER_NAME_PREFIX "t", 65536, fields);
    kvotools::InspectRequest request;
    const kvotools::RequestCheck check =
        kvotools::readRequest(KVO_INSPECT_MAGIC, bytes.data(), bytes.size(), request);
    EXPECT_TRUE(check.answerable);
    const InspectReply reply = check.status == KVO_INSPECT_OK ? answerInspection(request, state)
                                                              : InspectReply{check.status, {}};
    std::vector<char> buffer(room);
    kvotools::writeAnswer(buffer.data(), room, id, reply.status, reply.fields);
    InspectAnswer answer;
    std::string why;
    EXPECT_TRUE(kvotools::readAnswer(buffer.data(), room, id, answer, why)) << why;
    return answer;
}

kvodbg::InspectResult<kvodbg::InspectValue> evaluateAt(ScriptState& s, const std::string& text) {
    return kvodbg::readValue(ask(&s, KVO_INSPECT_EVALUATE, {text}), KVO_INSPECT_EVALUATE);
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

TEST(KvorunInspection, ListsTheVariablesSetSoFarByName) {
    atNthInnerLine(3, [](ScriptState& s) {
        const auto r = kvodbg::readVariables(ask(&s, KVO_INSPECT_VARIABLES));
        ASSERT_TRUE(r.ok()) << r.message;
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

TEST(KvorunInspection, AGosubOnALineThatReportsNothingHasNoPosition) {
    PausingHost host;
    kvodbg::InspectResult<std::vector<kvodbg::GosubLevel>> stack;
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

struct EvaluateCase {
    const char* expression;
    InspectOutcome outcome;
    const char* type;
    const char* text; // the value, or the host's message
};

class KvorunEvaluate : public ::testing::TestWithParam<EvaluateCase> {};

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
    EXPECT_EQ(out, "seen 6\n") << "the script ran on unchanged after " << c.expression;
}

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

TEST(KvorunInspection, AnAssignedValueIsWhatTheNextLineSees) {
    PausingHost host;
    kvodbg::InspectResult<kvodbg::InspectValue> set;
    bool done = false;
    host.atLine = [&](int32_t, int32_t line, ScriptState& s) {
        if (line != 10 || done) return;
        done = true;
        set = kvodbg::readValue(ask(&s, KVO_INSPECT_ASSIGN, {"TOTAL", "total + 37"}),
                                KVO_INSPECT_ASSIGN);
    };
    EXPECT_EQ(runWith(kNested, host), "seen 43\n");
    ASSERT_TRUE(set.ok()) << set.message;
    EXPECT_EQ(set.value.type, "int");
    EXPECT_EQ(set.value.value, "42");
}

struct AssignCase {
    const char* name;
    const char* expression;
    const char* message;
};

class KvorunAssign : public ::testing::TestWithParam<AssignCase> {};

TEST_P(KvorunAssign, RefusesWhatTheLanguageCannotSetAndChangesNothing) {
    const AssignCase& c = GetParam();
    const std::string out = atNthInnerLine(1, [&](ScriptState& s) {
        const auto r = kvodbg::readValue(ask(&s, KVO_INSPECT_ASSIGN, {c.name, c.expression}),
                                         KVO_INSPECT_ASSIGN);
        EXPECT_EQ(r.outcome, InspectOutcome::HostError) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
    });
    EXPECT_EQ(out, "seen 6\n") << c.name;
}

const AssignCase kAssignCases[] = {
    {"cnt", "1", "cnt cannot be assigned"},
    {"CNT", "1", "cnt cannot be assigned"},
    {"repeat", "1", "'repeat' is a statement, not a variable"},
    {"9a", "1", "'9a' is not a variable name"},
    {"", "1", "'' is not a variable name"},
    {"a b", "1", "'a b' is not a variable name"},
    {"total", "\"text\"", "a number is needed here"},
    {"total", "1 / 0", "division by zero"},
    {"total", "total +", "expression expected"},
};
INSTANTIATE_TEST_SUITE_P(Inspection, KvorunAssign, ::testing::ValuesIn(kAssignCases));

TEST(KvorunInspection, ANewVariableCanBeSet) {
    atNthInnerLine(1, [](ScriptState& s) {
        const auto set =
            kvodbg::readValue(ask(&s, KVO_INSPECT_ASSIGN, {"Fresh@1", "-4"}), KVO_INSPECT_ASSIGN);
        EXPECT_EQ(set.value.value, "-4") << set.message;
        const auto r = evaluateAt(s, "fresh@1 * 2");
        EXPECT_EQ(r.value.value, "-8") << r.message;
    });
}

TEST(KvorunInspection, OutsideAPauseEveryRequestIsNotPaused) {
    for (uint32_t kind : {KVO_INSPECT_VARIABLES, KVO_INSPECT_LOOPS, KVO_INSPECT_GOSUB_STACK}) {
        const InspectAnswer a = ask(nullptr, kind);
        EXPECT_EQ(a.status, KVO_INSPECT_NOT_PAUSED) << kind;
        EXPECT_EQ(kvodbg::readVariables(a).outcome, InspectOutcome::NotPaused);
    }
    EXPECT_EQ(ask(nullptr, KVO_INSPECT_EVALUATE, {"1"}).status, KVO_INSPECT_NOT_PAUSED);
}

TEST(KvorunInspection, AKindItDoesNotKnowAndFieldsThatDoNotFitAreRefused) {
    atNthInnerLine(1, [](ScriptState& s) {
        kvotools::InspectRequest unknown;
        unknown.kind = 6;
        EXPECT_EQ(answerInspection(unknown, &s).status, KVO_INSPECT_UNKNOWN_KIND);
        kvotools::InspectRequest bare; // evaluate without its expression: never indexed
        bare.kind = KVO_INSPECT_EVALUATE;
        EXPECT_EQ(answerInspection(bare, &s).status, KVO_INSPECT_MALFORMED);
    });
}

TEST(KvorunInspection, ALongListIsCutToWholeVariables) {
    std::string script;
    for (int i = 0; i < 300; ++i)
        script += "v" + std::to_string(1000 + i) + " = " + std::to_string(i) + "\n";
    script += "_d 0,300:end\n";
    PausingHost host;
    kvodbg::InspectResult<std::vector<kvodbg::HostVariable>> cut, whole;
    host.atLine = [&](int32_t, int32_t, ScriptState& s) {
        cut = kvodbg::readVariables(ask(&s, KVO_INSPECT_VARIABLES, {}, 1000));
        whole = kvodbg::readVariables(ask(&s, KVO_INSPECT_VARIABLES));
    };
    runWith(script, host);
    ASSERT_TRUE(whole.ok()) << whole.message;
    EXPECT_EQ(whole.value.size(), 300u);
    EXPECT_EQ(cut.outcome, InspectOutcome::Cut);
    EXPECT_FALSE(cut.message.empty());
    ASSERT_GT(cut.value.size(), 10u);
    ASSERT_LT(cut.value.size(), 300u);
    for (size_t i = 0; i < cut.value.size(); ++i) {
        EXPECT_EQ(cut.value[i].name, whole.value[i].name);
        EXPECT_EQ(cut.value[i].value, whole.value[i].value) << "record " << i << " is whole";
    }
}

} // namespace
