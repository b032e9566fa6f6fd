// The front-end's reading of a host's answers: each status the convention knows as its
// outcome, with words for the user, the records of each request in both versions (a value of
// version 2 is type, dims, value), the stop reason of each kind, and fields that do not make
// the request's records.
#include <gtest/gtest.h>

#include "kvodbg/values/value_answer.h"

using namespace kvodbg;
using kvotools::Fields;
using kvotools::InspectAnswer;

namespace {

// Builds the answer a reader gets without a host. The size is that of the encoded fields, and a
// cut answer claims 100 bytes more than came, which the cut messages below count on. The fields
// themselves are not shortened: a cut test passes what is left of them.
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

// The fields carry the host's own text, if it gave one; the message must match word for word, so
// rewording it in the reader means changing the table too.
struct StatusCase {
    int32_t status;
    Fields fields;
    InspectOutcome outcome;
    const char* message;
};

// The rows run as the suite Inspection/AnswerStatus, while the plain TEST below registers as
// AnswerStatus. A filter of AnswerStatus.* therefore skips the rows.
class AnswerStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(AnswerStatus, BecomesItsOutcomeWithWordsForTheUser) {
    const StatusCase& c = GetParam();
    const auto r = readValue(answer(c.status, c.fields), KVO_INSPECT_EVALUATE);
    EXPECT_EQ(r.outcome, c.outcome) << outcomeName(r.outcome);
    EXPECT_EQ(r.message, c.message);
    // The lists read statuses the same way.
    EXPECT_EQ(readVariables(answer(c.status, c.fields)).outcome, c.outcome);
}

// A failure shows the host's text when there is one and falls back to a sentence naming the
// request when there is none. Malformed and too large share BadRequest, so only the message tells
// them apart. A status outside the convention, such as 42, counts as a bad answer and not as a
// host error.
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

// The version is overwritten because answer() fills in the front-end's own; the message has to
// name both numbers, the host's 3 and ours.
TEST(AnswerStatus, AnotherVersionIsNamed) {
    InspectAnswer a = answer(KVO_INSPECT_OTHER_VERSION, {});
    a.version = 3;
    const auto r = readGosubStack(a);
    EXPECT_EQ(r.outcome, InspectOutcome::BadRequest);
    EXPECT_EQ(r.message, "the host speaks version 3 of the inspection convention, not " +
                             std::to_string(KVO_INSPECT_VERSION));
}

TEST(AnswerRecords, ReadEachKindsRecords) {
    // The last argument chooses the record layout, not the version field, which answer() sets the
    // same for every call. With 1, a variable is name, type, value, so six fields make two records
    // and dims stays empty.
    const auto v = readVariables(answer(0, {"a", "int", "1", "b", "str", "x y"}), 1);
    ASSERT_TRUE(v.ok()) << v.message;
    ASSERT_EQ(v.value.size(), 2u);
    EXPECT_EQ(v.value[1].name, "b");
    EXPECT_EQ(v.value[1].type, "str");
    EXPECT_EQ(v.value[1].value, "x y");
    EXPECT_EQ(v.value[1].dims, "");

    // Version 2: name, type, dims, value; an array has dims and no value.
    const auto v2 = readVariables(answer(0, {"a", "int", "3,4", "", "r", "double", "", "0.5"}));
    ASSERT_TRUE(v2.ok()) << v2.message;
    ASSERT_EQ(v2.value.size(), 2u);
    EXPECT_EQ(v2.value[0].dims, "3,4");
    EXPECT_EQ(v2.value[0].value, "");
    EXPECT_EQ(v2.value[1].type, "double");
    EXPECT_EQ(v2.value[1].value, "0.5");
    // Empty dims in the middle field mark a plain value, which is why isArray() is false here.
    const auto e = readValue(answer(0, {"str", "", "a b"}), KVO_INSPECT_EVALUATE);
    ASSERT_TRUE(e.ok()) << e.message;
    EXPECT_EQ(e.value.value, "a b");
    EXPECT_FALSE(e.value.isArray());
    const auto e1 = readValue(answer(0, {"int", "7"}), KVO_INSPECT_ASSIGN, 1);
    ASSERT_TRUE(e1.ok()) << e1.message;
    EXPECT_EQ(e1.value.value, "7");

    // An element is index, type, value even without a version argument: it has no dims field, and
    // its index may hold several numbers joined by commas.
    const auto el = readElements(answer(0, {"0,1", "int", "5", "1,1", "int", "6"}));
    ASSERT_TRUE(el.ok()) << el.message;
    ASSERT_EQ(el.value.size(), 2u);
    EXPECT_EQ(el.value[1].index, "1,1");
    EXPECT_EQ(el.value[1].value, "6");
    // A check has no records: success with no fields is the whole answer, and a refusal brings the
    // host's text as the message.
    EXPECT_TRUE(readCheck(answer(0, {})).ok());
    EXPECT_EQ(readCheck(answer(KVO_INSPECT_FAILED, {"expression expected"})).message,
              "expression expected");

    // Four numbers make one loop: the counter comes first, the limit second and the line last. A
    // minus sign is accepted, as the limit of -1 shows.
    const auto l = readLoops(answer(0, {"2", "-1", "0", "14"}));
    ASSERT_TRUE(l.ok()) << l.message;
    ASSERT_EQ(l.value.size(), 1u);
    EXPECT_EQ(l.value[0].counter, 2);
    EXPECT_EQ(l.value[0].limit, -1);
    EXPECT_EQ(l.value[0].line, 14);

    // Label, file and line make one record, and -1 is a valid number for file and line. Records
    // keep the order in which the host sent them.
    const auto g = readGosubStack(answer(0, {"*b", "1", "3", "*a", "-1", "-1"}));
    ASSERT_TRUE(g.ok()) << g.message;
    ASSERT_EQ(g.value.size(), 2u);
    EXPECT_EQ(g.value[0].label, "*b");
    EXPECT_EQ(g.value[0].file, 1);
    EXPECT_EQ(g.value[1].line, -1);

    EXPECT_TRUE(readVariables(answer(0, {})).ok()); // no variables yet
}

// The kind picks the reader that gets the fields; the text only labels a failing row.
struct BadCase {
    const char* what;
    uint32_t kind;
    Fields fields;
};

using Seen = std::pair<InspectOutcome, std::string>;
// Each reader returns its own result type. Reducing them to outcome and message gives the branches
// of the conditional below one common type.
template <class R> Seen seenOf(const R& r) {
    return {r.outcome, r.message};
}

class AnswerRecords : public ::testing::TestWithParam<BadCase> {};

// The status is OK, so the refusal can only come from the fields. The wording is left open, but
// some message must be there.
TEST_P(AnswerRecords, FieldsThatMakeNoRecordsAreABadAnswer) {
    const BadCase& c = GetParam();
    const InspectAnswer a = answer(KVO_INSPECT_OK, c.fields);
    // Evaluate and assign both fall through to readValue. A row for a kind with another reader
    // needs its own branch, or it would be read as a value.
    const Seen seen = c.kind == KVO_INSPECT_VARIABLES     ? seenOf(readVariables(a))
                      : c.kind == KVO_INSPECT_LOOPS       ? seenOf(readLoops(a))
                      : c.kind == KVO_INSPECT_GOSUB_STACK ? seenOf(readGosubStack(a))
                      : c.kind == KVO_INSPECT_ELEMENTS    ? seenOf(readElements(a))
                                                          : seenOf(readValue(a, c.kind));
    EXPECT_EQ(seen.first, InspectOutcome::BadAnswer) << c.what;
    EXPECT_FALSE(seen.second.empty()) << c.what;
}

// Lists need a multiple of their record length: six fields are two variables of version 1 but one
// and a half of version 2. A value needs exactly three fields. Numbers are read strictly: a plus
// sign, a blank, an empty field or 4294967296, which is 2 to the power of 32, spoils the answer.
const BadCase kBadCases[] = {
    {"a variable without its value", KVO_INSPECT_VARIABLES, {"a", "int"}},
    {"a loop counter that is no number", KVO_INSPECT_LOOPS, {"two", "3", "0", "1"}},
    {"a loop limit with a sign of its own", KVO_INSPECT_LOOPS, {"1", "+3", "0", "1"}},
    {"a line beyond 32 bits", KVO_INSPECT_LOOPS, {"1", "3", "0", "4294967296"}},
    {"a gosub line with blanks", KVO_INSPECT_GOSUB_STACK, {"*a", "0", " 1"}},
    {"an empty number", KVO_INSPECT_GOSUB_STACK, {"*a", "", "1"}},
    {"a value without its type", KVO_INSPECT_EVALUATE, {"5"}},
    {"a value of version 1", KVO_INSPECT_EVALUATE, {"int", "5"}},
    {"a value with more", KVO_INSPECT_ASSIGN, {"int", "", "5", "6"}},
    {"a variable of version 1", KVO_INSPECT_VARIABLES, {"a", "int", "1", "b", "int", "2"}},
    {"an element without its value", KVO_INSPECT_ELEMENTS, {"0", "int"}},
};
INSTANTIATE_TEST_SUITE_P(Inspection, AnswerRecords, ::testing::ValuesIn(kBadCases));

TEST(AnswerCut, AListKeepsItsWholeRecordsAndAValueWhatCame) {
    // The cut shortened the last field written: its record is dropped.
    const auto v = readVariables(answer(0, {"a", "int", "", "1", "b", "int", "", "12"}, true));
    // Eight fields look like two whole records, yet the second is dropped because its "12" may be
    // the start of a longer value. The sizes add up as 4 bytes a field plus the text: 16 + 5 = 21
    // for the first record, 43 in all. The 122 bytes left of 143 make about 5.8 records, reported
    // as 6.
    EXPECT_EQ(v.outcome, InspectOutcome::Cut);
    ASSERT_EQ(v.value.size(), 1u);
    EXPECT_EQ(v.value[0].name, "a");
    // 21 bytes a record of version 2, 100 more needed: about 6 more records.
    EXPECT_EQ(v.message,
              "the host's answer was cut: 1 record came, about 6 more did not (43 of its 143 "
              "bytes came)");
    // A cut inside the second record drops just that fragment; the whole record before it stays.
    // The same holds for the three-field records of version 1 below.
    const auto partial = readVariables(answer(0, {"a", "int", "", "1", "b"}, true));
    EXPECT_EQ(partial.value.size(), 1u);
    const auto old = readVariables(answer(0, {"a", "int", "1", "b"}, true), 1);
    EXPECT_EQ(old.value.size(), 1u);
    // Two of a loop's four fields make no whole record, so there is no record size to estimate
    // from and the message says "the rest" instead of a number.
    const auto none = readLoops(answer(0, {"1", "2"}, true));
    EXPECT_EQ(none.outcome, InspectOutcome::Cut);
    EXPECT_EQ(none.message,
              "the host's answer was cut: 0 records came, the rest did not (10 of its 110 bytes "
              "came)");

    // A single value is not dropped when cut: the part that came is kept, and the outcome tells
    // the caller that it is incomplete.
    const auto e = readValue(answer(0, {"str", "", "abc"}, true), KVO_INSPECT_EVALUATE);
    EXPECT_EQ(e.outcome, InspectOutcome::Cut);
    EXPECT_EQ(e.value.value, "abc");
}

// Each kind with its fields; anything else is not an answer the adapter can act on.
TEST(AnswerStopReason, EachKindWithItsFields) {
    // The second field is the list of ids and must be there even when empty; "none" without it is
    // among the bad answers below.
    const auto none = readStopReason(answer(0, {"none", ""}));
    ASSERT_TRUE(none.ok()) << none.message;
    EXPECT_EQ(none.value.kind, "none");
    EXPECT_TRUE(none.value.ids.empty());

    const auto hit = readStopReason(answer(0, {"breakpoint", "3,12"}));
    ASSERT_TRUE(hit.ok()) << hit.message;
    EXPECT_EQ(hit.value.ids, (std::vector<int>{3, 12}));

    const auto condition = readStopReason(answer(0, {"condition", "4", "expression expected"}));
    ASSERT_TRUE(condition.ok()) << condition.message;
    EXPECT_EQ(condition.value.message, "expression expected");

    // After the kind and the ids, a watch brings three fields for each change: expression, before,
    // after. Eight fields are thus 2 + 2 * 3, two changes.
    const auto watch =
        readStopReason(answer(0, {"watch", "5,6", "total", "0", "40", "a(3)", "x", "y"}));
    ASSERT_TRUE(watch.ok()) << watch.message;
    ASSERT_EQ(watch.value.changes.size(), 2u);
    EXPECT_EQ(watch.value.changes[0].expression, "total");
    EXPECT_EQ(watch.value.changes[0].before, "0");
    EXPECT_EQ(watch.value.changes[0].after, "40");
    EXPECT_EQ(watch.value.changes[1].expression, "a(3)");

    for (const char* kind : {"script-error", "exception"}) {
        const auto r = readStopReason(answer(0, {kind, "", "division by zero"}));
        ASSERT_TRUE(r.ok()) << kind << ": " << r.message;
        EXPECT_EQ(r.value.message, "division by zero") << kind;
    }

    const Fields bad[] = {{},
                          {"none"},
                          {"breakpoint", "1,x"},
                          {"breakpoint", "1,"},
                          {"breakpoint", "1", "more"},
                          {"condition", "1"},
                          {"watch", "1", "total", "0"},
                          {"later", ""}};
    // The encoded size serves as the label of a failing case; it differs for each entry in the
    // list.
    for (const Fields& f : bad) {
        const auto r = readStopReason(answer(0, f));
        EXPECT_EQ(r.outcome, InspectOutcome::BadAnswer) << kvotools::encodeFields(f).size();
        EXPECT_FALSE(r.message.empty());
    }
    // The same fields pass when uncut. Unlike a list or a value, a cut reason is refused whole and
    // not reported as Cut.
    EXPECT_EQ(readStopReason(answer(0, {"none", ""}, true)).outcome, InspectOutcome::BadAnswer)
        << "a cut reason";
}

// The count is the product of the dims, so "2,3,4" gives 24. Zero stands both for no elements and
// for text that is no list of dims, such as "3,". It is also the result when the product does not
// fit: 65536 * 65536 is 2 to the power of 32, one more than a uint32_t holds.
TEST(ArrayDims, CountTheElements) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"10", 10}, {"3,4", 12}, {"1000000", 1000000}, {"", 0},      {"0", 0}, {"3,", 0}, {",3", 0},
        {"-2", 0},  {"a", 0},    {"65536,65536", 0},   {"2,3,4", 24}};
    for (const auto& c : cases)
        EXPECT_EQ(elementCount(c.first), c.second) << c.first;
}

} // namespace
