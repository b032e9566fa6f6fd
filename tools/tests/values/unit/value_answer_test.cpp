// The front-end's reading of a host's answers: each status the convention knows as its
// outcome, with words for the user, and fields that do not make the request's records.
#include <gtest/gtest.h>

#include "kvodbg/values/value_answer.h"

using namespace kvodbg;
using kvotools::Fields;
using kvotools::InspectAnswer;

namespace {

InspectAnswer answer(int32_t status, const Fields& fields, bool cut = false) {
    InspectAnswer a;
    a.version = KVO_INSPECT_VERSION;
    a.status = status;
    a.fields = fields;
    a.cut = cut;
    a.size = static_cast<uint32_t>(kvotools::encodeFields(fields).size());
    a.needed = cut ? a.size + 100 : a.size;
    return a;
}

struct StatusCase {
    int32_t status;
    Fields fields;
    InspectOutcome outcome;
    const char* message;
};

class AnswerStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(AnswerStatus, BecomesItsOutcomeWithWordsForTheUser) {
    const StatusCase& c = GetParam();
    const auto r = readValue(answer(c.status, c.fields), KVO_INSPECT_EVALUATE);
    EXPECT_EQ(r.outcome, c.outcome) << outcomeName(r.outcome);
    EXPECT_EQ(r.message, c.message);
    // The lists read statuses the same way.
    EXPECT_EQ(readVariables(answer(c.status, c.fields)).outcome, c.outcome);
}

const StatusCase kStatusCases[] = {
    {KVO_INSPECT_FAILED, {"division by zero"}, InspectOutcome::HostError, "division by zero"},
    {KVO_INSPECT_FAILED,
     {},
     InspectOutcome::HostError,
     "the host refused 'evaluate' without saying why"},
    {KVO_INSPECT_UNKNOWN_KIND,
     {},
     InspectOutcome::UnknownRequest,
     "the host does not know the request 'evaluate'"},
    {KVO_INSPECT_NOT_PAUSED,
     {},
     InspectOutcome::NotPaused,
     "the host says its script is not paused, so it cannot answer 'evaluate'"},
    {KVO_INSPECT_MALFORMED,
     {},
     InspectOutcome::BadRequest,
     "the host refused the request 'evaluate' as malformed"},
    {KVO_INSPECT_TOO_LARGE,
     {},
     InspectOutcome::BadRequest,
     "the host refused the request 'evaluate' as too large"},
    {42, {}, InspectOutcome::BadAnswer, "the host answered 'evaluate' with the unknown status 42"},
};
INSTANTIATE_TEST_SUITE_P(Inspection, AnswerStatus, ::testing::ValuesIn(kStatusCases));

TEST(AnswerStatus, AnotherVersionIsNamed) {
    InspectAnswer a = answer(KVO_INSPECT_OTHER_VERSION, {});
    a.version = 3;
    const auto r = readGosubStack(a);
    EXPECT_EQ(r.outcome, InspectOutcome::BadRequest);
    EXPECT_EQ(r.message, "the host speaks version 3 of the inspection convention, not 1");
}

TEST(AnswerRecords, ReadEachKindsRecords) {
    const auto v = readVariables(answer(0, {"a", "int", "1", "b", "str", "x y"}));
    ASSERT_TRUE(v.ok()) << v.message;
    ASSERT_EQ(v.value.size(), 2u);
    EXPECT_EQ(v.value[1].name, "b");
    EXPECT_EQ(v.value[1].type, "str");
    EXPECT_EQ(v.value[1].value, "x y");

    const auto l = readLoops(answer(0, {"2", "-1", "0", "14"}));
    ASSERT_TRUE(l.ok()) << l.message;
    ASSERT_EQ(l.value.size(), 1u);
    EXPECT_EQ(l.value[0].counter, 2);
    EXPECT_EQ(l.value[0].limit, -1);
    EXPECT_EQ(l.value[0].line, 14);

    const auto g = readGosubStack(answer(0, {"*b", "1", "3", "*a", "-1", "-1"}));
    ASSERT_TRUE(g.ok()) << g.message;
    ASSERT_EQ(g.value.size(), 2u);
    EXPECT_EQ(g.value[0].label, "*b");
    EXPECT_EQ(g.value[0].file, 1);
    EXPECT_EQ(g.value[1].line, -1);

    EXPECT_TRUE(readVariables(answer(0, {})).ok()); // no variables yet
}

struct BadCase {
    const char* what;
    uint32_t kind;
    Fields fields;
};

using Seen = std::pair<InspectOutcome, std::string>;
template <class R> Seen seenOf(const R& r) {
    return {r.outcome, r.message};
}

class AnswerRecords : public ::testing::TestWithParam<BadCase> {};

TEST_P(AnswerRecords, FieldsThatMakeNoRecordsAreABadAnswer) {
    const BadCase& c = GetParam();
    const InspectAnswer a = answer(KVO_INSPECT_OK, c.fields);
    const Seen seen = c.kind == KVO_INSPECT_VARIABLES     ? seenOf(readVariables(a))
                      : c.kind == KVO_INSPECT_LOOPS       ? seenOf(readLoops(a))
                      : c.kind == KVO_INSPECT_GOSUB_STACK ? seenOf(readGosubStack(a))
                                                          : seenOf(readValue(a, c.kind));
    EXPECT_EQ(seen.first, InspectOutcome::BadAnswer) << c.what;
    EXPECT_FALSE(seen.second.empty()) << c.what;
}

const BadCase kBadCases[] = {
    {"a variable without its value", KVO_INSPECT_VARIABLES, {"a", "int"}},
    {"a loop counter that is no number", KVO_INSPECT_LOOPS, {"two", "3", "0", "1"}},
    {"a loop limit with a sign of its own", KVO_INSPECT_LOOPS, {"1", "+3", "0", "1"}},
    {"a line beyond 32 bits", KVO_INSPECT_LOOPS, {"1", "3", "0", "4294967296"}},
    {"a gosub line with blanks", KVO_INSPECT_GOSUB_STACK, {"*a", "0", " 1"}},
    {"an empty number", KVO_INSPECT_GOSUB_STACK, {"*a", "", "1"}},
    {"a value without its type", KVO_INSPECT_EVALUATE, {"5"}},
    {"a value with more", KVO_INSPECT_ASSIGN, {"int", "5", "6"}},
};
INSTANTIATE_TEST_SUITE_P(Inspection, AnswerRecords, ::testing::ValuesIn(kBadCases));

TEST(AnswerCut, AListKeepsItsWholeRecordsAndAValueWhatCame) {
    // The cut shortened the last field written: its record is dropped.
    const auto v = readVariables(answer(0, {"a", "int", "1", "b", "int", "12"}, true));
    EXPECT_EQ(v.outcome, InspectOutcome::Cut);
    ASSERT_EQ(v.value.size(), 1u);
    EXPECT_EQ(v.value[0].name, "a");
    // 17 bytes a record, 118 more needed: about 7 more records.
    EXPECT_EQ(v.message,
              "the host's answer was cut: 1 record came, about 7 more did not (35 of its 135 "
              "bytes came)");
    const auto partial = readVariables(answer(0, {"a", "int", "1", "b"}, true));
    EXPECT_EQ(partial.value.size(), 1u);
    const auto none = readLoops(answer(0, {"1", "2"}, true));
    EXPECT_EQ(none.outcome, InspectOutcome::Cut);
    EXPECT_EQ(none.message,
              "the host's answer was cut: 0 records came, the rest did not (10 of its 110 bytes "
              "came)");

    const auto e = readValue(answer(0, {"str", "abc"}, true), KVO_INSPECT_EVALUATE);
    EXPECT_EQ(e.outcome, InspectOutcome::Cut);
    EXPECT_EQ(e.value.value, "abc");
}

} // namespace
