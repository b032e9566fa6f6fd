/*
 * Exercises the run-control functions on channel blocks held in local variables, so no mutex or
 * shared memory is involved. Every block starts from initialiseBlock or as a copy of one that did;
 * a test then sets the fields it needs, makes its call and checks the block or the KvoLineStatus.
 */
#include <gtest/gtest.h>

#include <string.h>

#include "channel/run_control.h"

namespace {

struct StateCase {
    int32_t active;
    int32_t exceptionCaught;
    int32_t running;
    int32_t state;
};

// Active 0 reads as closed whatever the rest holds, then a non-zero exceptionCaught wins over
// running, and only then does running decide: {-5, 2, 0} is an exception, {1, 0, -1} is running.
TEST(RunControl, StateFollowsThePrecedenceTable) {
    const StateCase cases[] = {
        {0, 0, 0, KVO_STATE_CLOSED},     {0, 1, 0, KVO_STATE_CLOSED},
        {0, 0, 1, KVO_STATE_CLOSED},     {0, 7, 7, KVO_STATE_CLOSED},
        {1, 1, 0, KVO_STATE_EXCEPTION},  {1, 1, 1, KVO_STATE_EXCEPTION},
        {-5, 2, 0, KVO_STATE_EXCEPTION}, {1, 0, 0, KVO_STATE_PAUSED},
        {9, 0, 0, KVO_STATE_PAUSED},     {1, 0, 1, KVO_STATE_RUNNING},
        {1, 0, -1, KVO_STATE_RUNNING},
    };
    for (const StateCase& c : cases) {
        kvo::DebugChannelBlock block;
        kvo::initialiseBlock(block);
        block.active = c.active;
        block.exceptionCaught = c.exceptionCaught;
        block.running = c.running;
        block.currentFile = 4;
        block.currentLine = -9;
        // Differs from the stored 4 and -9, so a position field left unwritten shows.
        KvoLineStatus status{-7, -7, -7};
        kvo::readLineStatus(block, status);
        EXPECT_EQ(c.state, status.state) << "active " << c.active << " exception "
                                         << c.exceptionCaught << " running " << c.running;
        // The position is reported in every state.
        EXPECT_EQ(4, status.file);
        EXPECT_EQ(-9, status.line);
    }
}

TEST(RunControl, NewBlockReadsRunningWithNoPosition) {
    kvo::DebugChannelBlock block;
    kvo::initialiseBlock(block);
    KvoLineStatus status{};
    kvo::readLineStatus(block, status);
    EXPECT_EQ(KVO_STATE_RUNNING, status.state);
    EXPECT_EQ(-1, status.file);
    EXPECT_EQ(-1, status.line);
    EXPECT_FALSE(kvo::debuggeePaused(block));
}

TEST(RunControl, ResumeAndStepDifferOnlyInThePauseRequest) {
    kvo::DebugChannelBlock resumed, stepped;
    kvo::initialiseBlock(resumed);
    resumed.running = 0;
    // Both calls start from the same paused block.
    stepped = resumed;
    ASSERT_TRUE(kvo::debuggeePaused(resumed));

    kvo::resumeDebuggee(resumed);
    EXPECT_EQ(1, resumed.running);
    EXPECT_EQ(1, resumed.resumeSignal);
    EXPECT_EQ(0, resumed.breakRequest);

    kvo::stepDebuggee(stepped);
    EXPECT_EQ(1, stepped.running);
    EXPECT_EQ(1, stepped.resumeSignal);
    EXPECT_EQ(1, stepped.breakRequest);
    EXPECT_FALSE(kvo::debuggeePaused(stepped));
}

TEST(RunControl, BreakRequestTouchesNothingElse) {
    kvo::DebugChannelBlock block, before;
    kvo::initialiseBlock(block);
    block.running = 0;
    before = block;
    kvo::requestBreak(block);
    EXPECT_EQ(1, block.breakRequest);
    // With the expected change undone, the byte comparison catches a write to any other field.
    block.breakRequest = 0;
    EXPECT_EQ(0, memcmp(&before, &block, sizeof block));
}

} // namespace
