// The bytes of host inspection: the host's request reader against sound, malformed and
// oversized requests, the answer writer's cut, and the front-end's answer reader against
// buffers that hold no answer, another request's, or sizes that do not add up.
#include <gtest/gtest.h>

#include <string.h>

#include "common/value_request_format.h"

using namespace kvotools;

namespace {

// The reader test compares the decoded answerName with this constant. Its sizeof counts the
// closing NUL, which the last test relies on.
const char kName[] = KVO_INSPECT_ANSWER_NAME_PREFIX "4242_1_7";

// The id 7 and kName are fixed here because the parameterized test expects exactly these two
// values back from every answerable request. The other arguments default to a request the reader
// accepts.
std::string request(uint32_t kind, const Fields& fields, uint32_t answerSize = 4096,
                    uint32_t version = KVO_INSPECT_VERSION) {
    return buildRequest(kind, 7, kName, answerSize, fields, version);
}

// Only the version differs from request(), so a kind that version 1 does not know yields an
// unknown-kind status rather than a version refusal.
std::string requestV1(uint32_t kind, const Fields& fields) {
    return request(kind, fields, 4096, 1);
}

// A copy of a request with one header word replaced.
std::string withWord(std::string bytes, size_t offset, uint32_t value) {
    // The caller must keep offset + 4 within the bytes, since nothing checks it here. Because the
    // string is taken by value, the shared kEvaluate stays intact for the next case.
    memcpy(&bytes[offset], &value, 4);
    return bytes;
}

// The whole name field is overwritten, so a name has to carry its own NUL to be terminated. That
// is why the cases build names with an explicit length: std::string("Global\\x\0", 9) is eight
// characters and the NUL, which a plain literal conversion would drop. A longer name is cut at the
// field's size.
std::string withName(std::string bytes, const std::string& name) {
    char field[KVO_INSPECT_ANSWER_NAME_BUFFER];
    memset(field, 'x', sizeof field); // no NUL unless name brings one
    memcpy(field, name.data(), name.size() < sizeof field ? name.size() : sizeof field);
    memcpy(&bytes[offsetof(KvoInspectRequest, answerName)], field, sizeof field);
    return bytes;
}

// One row for the reader: tag is what arrives as the message's dwData, apart from the magic inside
// the bytes. The status is compared only when answerable is true, so the 0 in the unanswerable
// rows is never looked at.
struct ReadCase {
    const char* what;
    std::string bytes;
    uint32_t tag;
    bool answerable;
    int32_t status;
};

// The instantiation below runs these cases as the suite Inspection/RequestReader, so a test filter
// of RequestReader.* selects only the plain TESTs of that name.
class RequestReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RequestReader, AnswersEveryRequestWithTheStatusItsBytesCallFor) {
    const ReadCase& c = GetParam();
    InspectRequest r;
    // An unanswerable request promises nothing about r, so r is examined only behind that flag.
    // Name and id must be filled in even when the status is a refusal, because the refusal has to
    // be sent somewhere.
    const RequestCheck check = readRequest(c.tag, c.bytes.data(), c.bytes.size(), r);
    EXPECT_EQ(check.answerable, c.answerable) << c.what;
    if (c.answerable) {
        EXPECT_EQ(check.status, c.status) << c.what;
        EXPECT_EQ(r.answerName, kName) << c.what;
        EXPECT_EQ(r.id, 7u) << c.what;
        // An answer is of its request's version; a refusal of the version says the host's.
        uint32_t asked;
        // Copied out with memcpy since a string's bytes carry no alignment promise for a uint32_t.
        // For the rows patched to version 3 or 0 the expected answer version is the host's own,
        // for a version 1 request it is 1.
        memcpy(&asked, &c.bytes[offsetof(KvoInspectRequest, version)], 4);
        EXPECT_EQ(answerVersion(r, check.status),
                  check.status == KVO_INSPECT_OTHER_VERSION ? KVO_INSPECT_VERSION : asked)
            << c.what;
    }
}

const size_t kHeader = sizeof(KvoInspectRequest);
// Its single field takes 4 bytes of count and 5 of text, so 9 bytes follow the header. It must be
// defined before kReadCases, as globals in one source file are initialized in order of definition.
const std::string kEvaluate = request(KVO_INSPECT_EVALUATE, {"a + 1"});

// The header's fieldsSize is left as it was, so a case that wants the shortened bytes to agree
// with it must patch that word too.
std::string truncated(const std::string& s, size_t n) {
    return s.substr(0, n);
}

// Each malformed row should break one rule only, or another check may produce the same status. The
// field cut inside its count keeps 2 bytes after the header and sets fieldsSize to 2, so the sizes
// agree and only the field decoding can refuse it. The answerSize of 31 has to stay below
// sizeof(KvoInspectAnswer).
const ReadCase kReadCases[] = {
    {"variables", request(KVO_INSPECT_VARIABLES, {}), KVO_INSPECT_MAGIC, true, KVO_INSPECT_OK},
    {"loops", request(KVO_INSPECT_LOOPS, {}), KVO_INSPECT_MAGIC, true, KVO_INSPECT_OK},
    {"evaluate", kEvaluate, KVO_INSPECT_MAGIC, true, KVO_INSPECT_OK},
    {"assign", request(KVO_INSPECT_ASSIGN, {"a", "2"}), KVO_INSPECT_MAGIC, true, KVO_INSPECT_OK},
    {"gosub stack", request(KVO_INSPECT_GOSUB_STACK, {}), KVO_INSPECT_MAGIC, true, KVO_INSPECT_OK},
    {"an empty expression is the language's to refuse", request(KVO_INSPECT_EVALUATE, {""}),
     KVO_INSPECT_MAGIC, true, KVO_INSPECT_OK},
    {"another message's dwData", kEvaluate, 0x1234, false, 0},
    {"no bytes at all", "", KVO_INSPECT_MAGIC, false, 0},
    {"a header cut short", truncated(kEvaluate, kHeader - 1), KVO_INSPECT_MAGIC, false, 0},
    {"a wrong magic in the header", withWord(kEvaluate, 0, 0x41414141), KVO_INSPECT_MAGIC, false,
     0},
    {"an answer name without a NUL", withName(kEvaluate, std::string(64, 'k')), KVO_INSPECT_MAGIC,
     false, 0},
    {"an answer name without the prefix", withName(kEvaluate, std::string("Global\\x\0", 9)),
     KVO_INSPECT_MAGIC, false, 0},
    {"an answer name that reaches another namespace",
     withName(kEvaluate, std::string(KVO_INSPECT_ANSWER_NAME_PREFIX "a\\b\0", 28)),
     KVO_INSPECT_MAGIC, false, 0},
    {"an answer name that is only the prefix",
     withName(kEvaluate, std::string(KVO_INSPECT_ANSWER_NAME_PREFIX "\0", 25)), KVO_INSPECT_MAGIC,
     false, 0},
    {"an answer buffer smaller than its header",
     withWord(kEvaluate, offsetof(KvoInspectRequest, answerSize), 31), KVO_INSPECT_MAGIC, false, 0},
    {"an answer buffer above the limit",
     withWord(kEvaluate, offsetof(KvoInspectRequest, answerSize), KVO_INSPECT_ANSWER_MAX + 1),
     KVO_INSPECT_MAGIC, false, 0},
    {"a later version", withWord(kEvaluate, offsetof(KvoInspectRequest, version), 3),
     KVO_INSPECT_MAGIC, true, KVO_INSPECT_OTHER_VERSION},
    {"version 0", withWord(kEvaluate, offsetof(KvoInspectRequest, version), 0), KVO_INSPECT_MAGIC,
     true, KVO_INSPECT_OTHER_VERSION},
    {"version 1 is still spoken", requestV1(KVO_INSPECT_EVALUATE, {"a"}), KVO_INSPECT_MAGIC, true,
     KVO_INSPECT_OK},
    {"elements", request(KVO_INSPECT_ELEMENTS, {"a", "0", "100"}), KVO_INSPECT_MAGIC, true,
     KVO_INSPECT_OK},
    {"stop reason", request(KVO_INSPECT_STOP_REASON, {}), KVO_INSPECT_MAGIC, true, KVO_INSPECT_OK},
    {"check", request(KVO_INSPECT_CHECK, {"a + 1"}), KVO_INSPECT_MAGIC, true, KVO_INSPECT_OK},
    {"elements without its count", request(KVO_INSPECT_ELEMENTS, {"a", "0"}), KVO_INSPECT_MAGIC,
     true, KVO_INSPECT_MALFORMED},
    {"stop reason with a field", request(KVO_INSPECT_STOP_REASON, {"x"}), KVO_INSPECT_MAGIC, true,
     KVO_INSPECT_MALFORMED},
    {"check without its expression", request(KVO_INSPECT_CHECK, {}), KVO_INSPECT_MAGIC, true,
     KVO_INSPECT_MALFORMED},
    {"elements in version 1", requestV1(KVO_INSPECT_ELEMENTS, {"a", "0", "1"}), KVO_INSPECT_MAGIC,
     true, KVO_INSPECT_UNKNOWN_KIND},
    {"stop reason in version 1", requestV1(KVO_INSPECT_STOP_REASON, {}), KVO_INSPECT_MAGIC, true,
     KVO_INSPECT_UNKNOWN_KIND},
    {"check in version 1", requestV1(KVO_INSPECT_CHECK, {"a"}), KVO_INSPECT_MAGIC, true,
     KVO_INSPECT_UNKNOWN_KIND},
    {"fields above the limit",
     withWord(kEvaluate, offsetof(KvoInspectRequest, fieldsSize), KVO_INSPECT_FIELDS_MAX + 1),
     KVO_INSPECT_MAGIC, true, KVO_INSPECT_TOO_LARGE},
    {"fieldsSize larger than the bytes there",
     withWord(kEvaluate, offsetof(KvoInspectRequest, fieldsSize), 100), KVO_INSPECT_MAGIC, true,
     KVO_INSPECT_MALFORMED},
    {"bytes beyond fieldsSize", kEvaluate + "xx", KVO_INSPECT_MAGIC, true, KVO_INSPECT_MALFORMED},
    {"a field's count that runs past the end", withWord(kEvaluate, kHeader, 0xFFFFFFF0u),
     KVO_INSPECT_MAGIC, true, KVO_INSPECT_MALFORMED},
    {"a field cut inside its count",
     withWord(truncated(kEvaluate, kHeader + 2), offsetof(KvoInspectRequest, fieldsSize), 2),
     KVO_INSPECT_MAGIC, true, KVO_INSPECT_MALFORMED},
    {"an unknown kind", request(99, {}), KVO_INSPECT_MAGIC, true, KVO_INSPECT_UNKNOWN_KIND},
    {"kind 0", request(0, {}), KVO_INSPECT_MAGIC, true, KVO_INSPECT_UNKNOWN_KIND},
    {"evaluate without its expression", request(KVO_INSPECT_EVALUATE, {}), KVO_INSPECT_MAGIC, true,
     KVO_INSPECT_MALFORMED},
    {"assign with one field", request(KVO_INSPECT_ASSIGN, {"a"}), KVO_INSPECT_MAGIC, true,
     KVO_INSPECT_MALFORMED},
    {"variables with a field", request(KVO_INSPECT_VARIABLES, {"x"}), KVO_INSPECT_MAGIC, true,
     KVO_INSPECT_MALFORMED},
};
INSTANTIATE_TEST_SUITE_P(Inspection, RequestReader, ::testing::ValuesIn(kReadCases));

TEST(RequestReader, KeepsTheFieldsWithTheirBytes) {
    // Five bytes with a NUL, a quote and a non-ASCII byte: fields are counted, so none of these
    // may end or alter the text. The answer size of 100 differs from the helper's default, which
    // shows that the header's word is what comes back.
    const std::string text("a\0b\"\xff", 5);
    const std::string bytes = request(KVO_INSPECT_ASSIGN, {"x", text}, 100);
    InspectRequest r;
    const RequestCheck check = readRequest(KVO_INSPECT_MAGIC, bytes.data(), bytes.size(), r);
    ASSERT_TRUE(check.answerable);
    ASSERT_EQ(check.status, KVO_INSPECT_OK);
    EXPECT_EQ(r.kind, KVO_INSPECT_ASSIGN);
    EXPECT_EQ(r.answerSize, 100u);
    EXPECT_EQ(r.fields, (Fields{"x", text}));
}

TEST(RequestReader, ReadsNoByteBeyondTheSizeItIsGiven) {
    // Exactly sized on the heap, so AddressSanitizer sees any read past the end.
    const std::string bytes = request(KVO_INSPECT_EVALUATE, {std::string(300, 'a')});
    // Every prefix is tried, from no bytes to the whole request. The status is compared for
    // prefixes shorter than the header too, so it must not be KVO_INSPECT_OK for an unanswerable
    // request either.
    for (size_t n = 0; n <= bytes.size(); ++n) {
        // For n = 0 one byte is still allocated, so the pointer passed on refers to real storage.
        std::unique_ptr<char[]> copy(new char[n ? n : 1]);
        memcpy(copy.get(), bytes.data(), n);
        InspectRequest r;
        const RequestCheck check = readRequest(KVO_INSPECT_MAGIC, copy.get(), n, r);
        EXPECT_EQ(check.status == KVO_INSPECT_OK, n == bytes.size()) << n << " bytes";
    }
}

TEST(Fields, RoundTripAndRefuseCountsThatRunPastTheEnd) {
    const Fields fields{"", "one", std::string(1000, 'z'), std::string("\0", 1)};
    const std::string bytes = encodeFields(fields);
    Fields back;
    ASSERT_TRUE(decodeFields(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back, fields);
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        // The encoded fields take 4, 7, 1004 and 5 bytes, so whole fields end at 4, 11 and 1015 of
        // 1020. A cut there decodes as a shorter list, since the encoding holds no number of
        // fields. Only the request's fieldsSize can reveal such a loss.
        const bool boundary = cut == 4 || cut == 11 || cut == 1015; // after a whole field
        EXPECT_EQ(decodeFields(bytes.data(), cut, back), boundary) << cut;
    }
}

// An answer written into `room` bytes and read back.
struct WrittenAnswer {
    std::vector<char> buffer;
    size_t written;
    InspectAnswer answer;
    bool read;
    std::string why;
};

// Writer and reader get the same id and version, so a failed read here points at the sizes or the
// fields. The buffer is filled with 0x55 first, which lets a caller see which bytes the writer
// left alone.
WrittenAnswer writeAndRead(size_t room, const Fields& fields, int32_t status = KVO_INSPECT_OK,
                           uint32_t version = KVO_INSPECT_VERSION) {
    WrittenAnswer w;
    w.buffer.assign(room, '\x55');
    w.written = writeAnswer(w.buffer.data(), room, 9, status, fields, version);
    w.read = readAnswer(w.buffer.data(), room, 9, w.answer, w.why, version);
    return w;
}

TEST(AnswerWriter, AnAnswerThatFitsComesBackWhole) {
    const Fields fields{"a", "int", "1", "b", "str", "two"};
    const WrittenAnswer w = writeAndRead(4096, fields);
    ASSERT_TRUE(w.read) << w.why;
    EXPECT_FALSE(w.answer.cut);
    EXPECT_EQ(w.answer.fields, fields);
    // Without a cut both sizes are the full encoded length, here 5 + 7 + 5 + 5 + 7 + 7 = 36 bytes,
    // and the header is not counted in them.
    EXPECT_EQ(w.answer.size, w.answer.needed);
    EXPECT_EQ(w.written, sizeof(KvoInspectAnswer) + w.answer.size);
}

TEST(AnswerWriter, AnAnswerCarriesTheVersionItIsWrittenIn) {
    for (uint32_t version : {1u, 2u}) {
        const WrittenAnswer w = writeAndRead(256, {"int", "5"}, KVO_INSPECT_OK, version);
        ASSERT_TRUE(w.read) << version << ": " << w.why;
        EXPECT_EQ(w.answer.version, version);
    }
}

TEST(AnswerWriter, ALongerAnswerIsCutAtTheBufferAndSaysSo) {
    const Fields fields{"first", std::string(100, 'v'), "third"};
    const size_t whole = sizeof(KvoInspectAnswer) + encodeFields(fields).size();
    // The fields encode to 9 + 104 + 9 = 122 bytes, and room runs from the bare header up to
    // header + 122. With 20 bytes behind the header, "first" takes 9 and the next field gets at
    // most its 4-byte count and 7 of its 100 characters.
    for (size_t room = sizeof(KvoInspectAnswer); room <= whole; ++room) {
        const WrittenAnswer w = writeAndRead(room, fields);
        ASSERT_TRUE(w.read) << room << ": " << w.why;
        EXPECT_LE(w.written, room);
        EXPECT_EQ(w.answer.cut, room < whole) << room;
        // needed stays 122 at every room, as it tells the uncut length and not what was written.
        EXPECT_EQ(w.answer.needed, whole - sizeof(KvoInspectAnswer));
        // What came is the start of each field, in order, and only the last may be short.
        for (size_t i = 0; i < w.answer.fields.size(); ++i) {
            const std::string& got = w.answer.fields[i];
            EXPECT_EQ(fields[i].compare(0, got.size(), got), 0) << room;
            if (i + 1 < w.answer.fields.size()) {
                EXPECT_EQ(got, fields[i]) << room;
            }
        }
        // The writer may stop short of room, so the check starts at the length it returned.
        for (size_t b = w.written; b < room; ++b)
            ASSERT_EQ(w.buffer[b], '\x55') << "written beyond the answer at " << b;
    }
}

TEST(AnswerWriter, WritesNothingIntoABufferSmallerThanItsHeader) {
    // The array is one byte longer than the size passed on, so a write of a full header would
    // still land inside it and be seen.
    char buffer[sizeof(KvoInspectAnswer)];
    memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(writeAnswer(buffer, sizeof buffer - 1, 1, KVO_INSPECT_OK, {"x"}), 0u);
    for (char c : buffer)
        EXPECT_EQ(c, '\x55');
}

// A sound answer of 2 fields (12 bytes) with header words replaced.
std::vector<char> answerWith(std::initializer_list<std::pair<size_t, uint32_t>> words = {}) {
    // The words are replaced after a valid answer is written, so header and fields can be made to
    // disagree. Offsets are in bytes from the start of the header, and the id is 9, which the
    // cases must ask for to get past the id check.
    std::vector<char> b(256, 0);
    writeAnswer(b.data(), b.size(), 9, KVO_INSPECT_OK, {"int", "5"});
    for (const auto& w : words)
        memcpy(&b[w.first], &w.second, 4);
    return b;
}

struct AnswerCase {
    const char* what;
    std::vector<char> buffer;
    uint32_t id;
    bool reads;
    uint32_t asked = KVO_INSPECT_VERSION; // the version the request was made in
};

class AnswerReader : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerReader, TakesOnlyAnAnswerToItsOwnRequest) {
    const AnswerCase& c = GetParam();
    InspectAnswer a;
    std::string why;
    EXPECT_EQ(readAnswer(c.buffer.data(), c.buffer.size(), c.id, a, why, c.asked), c.reads)
        << c.what;
    // A refusal must come with a reason, while the contents of a are left unexamined.
    if (!c.reads) {
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

// The row with a size inside a field sets size and needed both to 10, so they agree and only the
// decoding fails: "int" takes 7 bytes and the 3 left cannot hold a count. The other size rows set
// 1000 against a 256-byte buffer, and needed to 1 or 500 against a size of 12.
const AnswerCase kAnswerCases[] = {
    {"a sound answer", answerWith(), 9, true},
    {"nothing written (a fresh buffer)", std::vector<char>(256, 0), 9, false},
    {"the answer to an earlier request", answerWith(), 8, false},
    {"a version-1 answer to a version-2 request",
     answerWith({{offsetof(KvoInspectAnswer, version), 1}}), 9, false},
    {"a version-2 answer to a version-1 request", answerWith(), 9, false, 1},
    {"a version-1 answer to a version-1 request",
     answerWith({{offsetof(KvoInspectAnswer, version), 1}}), 9, true, 1},
    {"a size beyond the buffer", answerWith({{offsetof(KvoInspectAnswer, size), 1000}}), 9, false},
    {"needed below size", answerWith({{offsetof(KvoInspectAnswer, needed), 1}}), 9, false},
    {"needed above size without the cut flag",
     answerWith({{offsetof(KvoInspectAnswer, needed), 500}}), 9, false},
    {"a size inside a field",
     answerWith({{offsetof(KvoInspectAnswer, size), 10}, {offsetof(KvoInspectAnswer, needed), 10}}),
     9, false},
    {"a buffer smaller than a header", std::vector<char>(31, 0), 9, false},
};
INSTANTIATE_TEST_SUITE_P(Inspection, AnswerReader, ::testing::ValuesIn(kAnswerCases));

TEST(AnswerReader, AnotherVersionsRefusalReads) {
    // A host of version 2 refuses a request of version 3, saying its own.
    std::vector<char> b(64, 0);
    // A version that differs from the asked one is otherwise refused, as the cases above show. The
    // KVO_INSPECT_OTHER_VERSION status is the exception, without which the front-end could not
    // learn what the host speaks.
    writeAnswer(b.data(), b.size(), 3, KVO_INSPECT_OTHER_VERSION, {}, 2);
    InspectAnswer a;
    std::string why;
    ASSERT_TRUE(readAnswer(b.data(), b.size(), 3, a, why, 3)) << why;
    EXPECT_EQ(a.version, 2u);
    EXPECT_EQ(a.status, KVO_INSPECT_OTHER_VERSION);
}

TEST(AnswerNames, OnlyThePrefixAndPlainCharacters) {
    EXPECT_TRUE(isAnswerName(kName, sizeof kName));
    // The size is an upper bound for the search of the NUL. These literals are shorter than 64
    // bytes, so the check must stop at the NUL and not read on.
    EXPECT_TRUE(isAnswerName(KVO_INSPECT_ANSWER_NAME_PREFIX "a-b_C9", 64));
    EXPECT_FALSE(isAnswerName(KVO_INSPECT_ANSWER_NAME_PREFIX "a.b", 64));
    EXPECT_FALSE(isAnswerName(KVO_INSPECT_ANSWER_NAME_PREFIX "a b", 64));
    EXPECT_FALSE(isAnswerName("kvodebug_inspect_answe_x", 64));
    EXPECT_FALSE(isAnswerName(kName, sizeof kName - 1)); // its NUL lies outside
}

} // namespace
