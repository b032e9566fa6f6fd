/*
 * Checks the hook that stores the current file and line in the channel block and answers whether
 * the run must pause there. Each test starts from a freshly initialised block, sets slots or
 * flags, calls recordLineAndCheckPause and inspects both the answer and the block. The hook only
 * reads a pending request; enterPause is what clears it.
 */
#include <gtest/gtest.h>

#include <string.h>

#include "channel/breakpoint_table.h"
#include "channel/line_hook.h"

namespace {

class LineHook : public ::testing::Test {
  protected:
    void SetUp() override { kvo::initialiseBlock(block); }
    kvo::DebugChannelBlock block;
};

TEST_F(LineHook, RecordsEveryLineAndPausesOnlyAtAnEnabledSlot) {
    kvo::setBreakPointSlot(block, 40, 2, 5);
    block.breakPoints[41] = {0, 2, 6}; // free, naming 2:6
    struct Step {
        int32_t file, line;
        bool pause;
    };
    // The step 5:2 would pause if file and line were swapped when compared with slot 2:5.
    const Step steps[] = {{2, 4, false}, {2, 5, true},    {2, 6, false},
                          {5, 2, false}, {-1, -1, false}, {INT32_MIN, INT32_MAX, false}};
    for (const Step& s : steps) {
        EXPECT_EQ(s.pause, kvo::recordLineAndCheckPause(block, s.file, s.line))
            << s.file << ":" << s.line;
        EXPECT_EQ(s.file, block.currentFile);
        EXPECT_EQ(s.line, block.currentLine);
    }
}

TEST_F(LineHook, NegativePositionsAreComparedLikeAnyOther) {
    // The table never holds a negative position through SetBreakPoint; the block is shared
    // memory, so the comparison itself must not treat negatives specially.
    block.breakPoints[3] = {1, -4, -2};
    EXPECT_FALSE(kvo::recordLineAndCheckPause(block, -4, -3));
    EXPECT_TRUE(kvo::recordLineAndCheckPause(block, -4, -2));
}

TEST_F(LineHook, PendingRequestPausesAtOnceAndStaysSetUntilThePauseBegins) {
    block.breakRequest = 1;
    EXPECT_TRUE(kvo::recordLineAndCheckPause(block, 9, 9));
    EXPECT_EQ(1, block.breakRequest);
    // Both flags start at 1 so that the zeros below prove enterPause wrote them. No slot matches
    // 9:10, so the last check fails if the request survives.
    block.running = 1;
    block.resumeSignal = 1;
    kvo::enterPause(block);
    EXPECT_EQ(0, block.running);
    EXPECT_EQ(0, block.breakRequest);
    EXPECT_EQ(0, block.resumeSignal);
    EXPECT_FALSE(kvo::recordLineAndCheckPause(block, 9, 10));
}

TEST_F(LineHook, RecordingWritesOnlyThePosition) {
    kvo::setBreakPointSlot(block, 0, 1, 1);
    block.breakRequest = 1;
    kvo::DebugChannelBlock before = block;
    kvo::recordLineAndCheckPause(block, 8, 8);
    before.currentFile = 8;
    before.currentLine = 8;
    EXPECT_EQ(0, memcmp(&before, &block, sizeof block));
}

} // namespace
