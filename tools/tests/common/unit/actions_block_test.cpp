// The actions block's bytes both ways: the front-end's writer and the host's reader, a
// table of blocks the reader must not trust (each read as no actions or without the record
// at fault), the seqlock's look from line to line, and a writer racing the reader, whose
// every copy taken must be one whole block that was written.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>

#include "common/actions_block.h"
#include "support/actions.h"

namespace kvotools {
// Where the vectors' comparison finds it.
bool operator==(const Action& a, const Action& b) {
    return a.id == b.id && a.kind == b.kind && a.file == b.file && a.line == b.line &&
           a.condition == b.condition && a.hitCondition == b.hitCondition &&
           a.logMessage == b.logMessage && a.expression == b.expression;
}
} // namespace kvotools

using namespace kvotools;

namespace {

using kvotest::breakpoint;
using kvotest::watch;

std::string encoded(const ActionSet& set) {
    std::string bytes, why;
    EXPECT_TRUE(encodeActions(set, bytes, why)) << why;
    return bytes;
}

const ActionSet kSet{KVO_ACTIONS_SCRIPT_ERRORS | KVO_ACTIONS_LOG_TO_OUTPUT,
                     {breakpoint(1, 0, 3, "n == 2"), breakpoint(2, 1, 40, "", "%3", "n={n}"),
                      watch(3, "total"), breakpoint(4, 0, 7, std::string("a\0\xff", 3))}};

TEST(ActionsBlock, AWrittenBlockReadsBackWhole) {
    const std::string bytes = encoded(kSet);
    EXPECT_EQ(bytes.size(), sizeof(KvoActionsHeader) + 4 * sizeof(KvoAction) + 6 + 2 + 5 + 5 + 3);
    const ActionSet back = decodeActions(bytes.data(), bytes.size());
    EXPECT_EQ(back.flags, kSet.flags);
    EXPECT_EQ(back.actions, kSet.actions);
}

TEST(ActionsBlock, TheWriterRefusesWhatTheBlockCannotHold) {
    std::string bytes, why;
    ActionSet many;
    many.actions.assign(KVO_ACTIONS_COUNT_MAX + 1, watch(1, "a"));
    EXPECT_FALSE(encodeActions(many, bytes, why));
    EXPECT_EQ(why, "more than 4096 actions");
    ActionSet longText{0, {breakpoint(9, 0, 0, std::string(KVO_ACTIONS_TEXT_MAX + 1, 'x'))}};
    EXPECT_FALSE(encodeActions(longText, bytes, why));
    EXPECT_EQ(why, "a text of action 9 is longer than 65535 bytes");
    // 4096 records of four texts of 60,000 bytes: far above the whole block's limit.
    ActionSet big;
    big.actions.assign(80, breakpoint(1, 0, 0, std::string(60000, 'c')));
    EXPECT_FALSE(encodeActions(big, bytes, why));
    EXPECT_NE(why.find("more than the block's 4194304"), std::string::npos) << why;
    many.actions.resize(KVO_ACTIONS_COUNT_MAX);
    EXPECT_TRUE(encodeActions(many, bytes, why)) << "the limit itself is allowed";
}

// A copy of a block's bytes with one 32-bit word replaced.
std::string withWord(std::string bytes, size_t offset, uint32_t value) {
    memcpy(&bytes[offset], &value, 4);
    return bytes;
}

const size_t kHeader = sizeof(KvoActionsHeader);
const std::string kBytes = encoded(kSet);

size_t recordWord(size_t record, size_t offset) {
    return kHeader + record * sizeof(KvoAction) + offset;
}

struct MalformedCase {
    const char* what;
    std::string bytes;
    std::vector<uint32_t> ids; // the actions read from it
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.what;
}

class MalformedBlock : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedBlock, IsReadWithoutWhatItCannotBeTrustedWith) {
    const MalformedCase& c = GetParam();
    // Exactly sized on the heap, so AddressSanitizer sees any read past the end.
    std::unique_ptr<char[]> copy(new char[c.bytes.size() + 1]);
    memcpy(copy.get(), c.bytes.data(), c.bytes.size());
    const ActionSet set = decodeActions(copy.get(), c.bytes.size());
    std::vector<uint32_t> ids;
    for (const Action& a : set.actions)
        ids.push_back(a.id);
    EXPECT_EQ(ids, c.ids) << c.what;
    if (c.ids.empty()) {
        EXPECT_EQ(set.flags, 0u) << "a block that is not one has no flags";
    }
}

const MalformedCase kMalformed[] = {
    {"a sound block", kBytes, {1, 2, 3, 4}},
    {"nothing written yet (zeros)", std::string(4096, '\0'), {}},
    {"shorter than a header", kBytes.substr(0, kHeader - 1), {}},
    {"a wrong magic", withWord(kBytes, 0, 0x41414141), {}},
    {"version 1 (no block then)", withWord(kBytes, 4, 1), {}},
    {"a later version", withWord(kBytes, 4, 3), {}},
    {"a size beyond the bytes there", withWord(kBytes, 8, uint32_t(kBytes.size() + 1)), {}},
    {"a size below a header", withWord(kBytes, 8, 8), {}},
    {"a size above the limit",
     withWord(kBytes + std::string(KVO_ACTIONS_SIZE_MAX, '\0'), 8, KVO_ACTIONS_SIZE_MAX + 1),
     {}},
    {"a count above the limit", withWord(kBytes, 20, KVO_ACTIONS_COUNT_MAX + 1), {}},
    {"a count whose records run past the size", withWord(kBytes, 20, 5), {}},
    {"a text size past the size", withWord(kBytes, 24, 100), {}},
    {"fewer records than there are: the rest is text", withWord(kBytes, 20, 3), {1, 2, 3}},
    {"a record of an unknown kind", withWord(kBytes, recordWord(1, 4), 7), {1, 3, 4}},
    {"a condition beyond the texts", withWord(kBytes, recordWord(0, 16), 24), {2, 3, 4}},
    {"a condition that runs past the texts", withWord(kBytes, recordWord(0, 20), 25), {2, 3, 4}},
    {"an offset that wraps with its size",
     withWord(withWord(kBytes, recordWord(2, 40), 0xFFFFFFF0u), recordWord(2, 44), 0x20),
     {1, 2, 4}},
    {"a log message above the text limit", withWord(kBytes, recordWord(1, 36), 0x10000), {1, 3, 4}},
};
INSTANTIATE_TEST_SUITE_P(ActionsBlock, MalformedBlock, ::testing::ValuesIn(kMalformed));

// A block's memory as a mapping gives it: aligned, and larger than what is written.
struct BlockMemory {
    std::vector<uint32_t> words = std::vector<uint32_t>(16384, 0);
    void* view() { return words.data(); }
    size_t room() const { return words.size() * 4; }
    uint32_t& generation() { return words[offsetof(KvoActionsHeader, generation) / 4]; }
};

TEST(ActionsReader, TakesACopyOnlyWhenTheGenerationMovedAndIsEven) {
    BlockMemory block;
    ActionsReader reader;
    ActionSet set;
    // A fresh mapping: an empty block, taken once.
    ASSERT_EQ(reader.look(block.view(), block.room(), set), ActionsReader::Look::Taken);
    EXPECT_TRUE(set.actions.empty());
    EXPECT_EQ(reader.look(block.view(), block.room(), set), ActionsReader::Look::Unchanged);

    ASSERT_TRUE(publishActions(block.view(), block.room(), kBytes));
    EXPECT_EQ(block.generation(), 2u);
    ASSERT_EQ(reader.look(block.view(), block.room(), set), ActionsReader::Look::Taken);
    EXPECT_EQ(set.actions, kSet.actions);
    EXPECT_EQ(reader.look(block.view(), block.room(), set), ActionsReader::Look::Unchanged);

    // While the front-end writes: nothing taken, the last copy stays in force.
    block.generation() = 3;
    set = ActionSet();
    EXPECT_EQ(reader.look(block.view(), block.room(), set), ActionsReader::Look::Busy);
    EXPECT_TRUE(set.actions.empty()) << "a busy look leaves the set alone";
    // A writer that died in the middle is finished over by the next write.
    const std::string one = encoded({0, {watch(8, "x")}});
    ASSERT_TRUE(publishActions(block.view(), block.room(), one));
    EXPECT_EQ(block.generation(), 6u);
    ASSERT_EQ(reader.look(block.view(), block.room(), set), ActionsReader::Look::Taken);
    ASSERT_EQ(set.actions.size(), 1u);
    EXPECT_EQ(set.actions[0].expression, "x");
}

TEST(ActionsReader, ReadsNoByteBeyondTheViewWhateverTheSizeSays) {
    const std::string bytes = withWord(kBytes, 8, 0x7FFFFFFF); // claims far more than is there
    std::unique_ptr<char[]> view(new char[bytes.size()]);
    memcpy(view.get(), bytes.data(), bytes.size());
    ActionsReader reader;
    ActionSet set;
    EXPECT_EQ(reader.look(view.get(), bytes.size(), set), ActionsReader::Look::Taken);
    EXPECT_TRUE(set.actions.empty());
    ActionsReader small;
    EXPECT_EQ(small.look(view.get(), kHeader - 1, set), ActionsReader::Look::Taken)
        << "a view too small for a header is an empty block";
    EXPECT_TRUE(set.actions.empty());
    EXPECT_EQ(small.look(view.get(), kHeader - 1, set), ActionsReader::Look::Unchanged);
}

TEST(ActionsWriter, WritesNothingWhenTheBytesDoNotFit) {
    BlockMemory block;
    EXPECT_FALSE(publishActions(block.view(), kBytes.size() - 1, kBytes));
    EXPECT_EQ(block.generation(), 0u);
    EXPECT_EQ(block.words[0], 0u);
}

// The front-end rewriting the block without a pause while the host reads it at every line:
// every copy the host takes is one of the blocks written, never a mix of two.
TEST(ActionsReader, ACopyTakenWhileTheFrontEndWritesIsOneWholeBlock) {
    const ActionSet a{KVO_ACTIONS_LOG_TO_OUTPUT,
                      {breakpoint(1, 0, 1, std::string(3000, 'a')), watch(2, "aa")}};
    const ActionSet b{KVO_ACTIONS_SCRIPT_ERRORS,
                      {watch(5, std::string(2000, 'b')), breakpoint(6, 2, 9, "", "%2", "b")}};
    const std::string bytesA = encoded(a), bytesB = encoded(b);
    BlockMemory block;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 4000; ++i)
            publishActions(block.view(), block.room(), i % 2 ? bytesB : bytesA);
        done = true;
    });
    ActionsReader reader;
    ActionSet set;
    long taken = 0, mixed = 0;
    auto lookOnce = [&] {
        if (reader.look(block.view(), block.room(), set) != ActionsReader::Look::Taken) return;
        ++taken;
        const bool isA = set.flags == a.flags && set.actions == a.actions;
        const bool isB = set.flags == b.flags && set.actions == b.actions;
        const bool unwritten = set.flags == 0 && set.actions.empty(); // before the first write
        if (!isA && !isB && !unwritten) ++mixed;
    };
    while (!done)
        lookOnce();
    writer.join();
    lookOnce();
    EXPECT_EQ(mixed, 0) << "of " << taken << " copies taken";
    EXPECT_TRUE(set.flags == b.flags && set.actions == b.actions) << "the last block written";
}

} // namespace
