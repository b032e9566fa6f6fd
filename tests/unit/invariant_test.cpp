// In the native sanitizer build a broken internal invariant stops the run at once, naming
// the condition, instead of reading or writing past the block.
#include <gtest/gtest.h>

#include "channel/breakpoint_table.h"

namespace {

TEST(InvariantDeathTest, SlotIndexOutsideTheTableStopsTheRun) {
#if defined(KVO_CHECK_INVARIANTS)
    kvo::DebugChannelBlock block;
    kvo::initialiseBlock(block);
    KvoBreakPointSlot copy;
    EXPECT_DEATH(kvo::setBreakPointSlot(block, kvo::kBreakPointSlots, 1, 1),
                 "invariant broken: slotIndexInRange");
    EXPECT_DEATH(kvo::copyBreakPointSlot(block, -1, copy), "invariant broken: slotIndexInRange");
    EXPECT_DEATH(kvo::freeBreakPointSlot(block, kvo::kBreakPointSlots), "invariant broken");
    // In range, nothing stops.
    kvo::setBreakPointSlot(block, kvo::kBreakPointSlots - 1, 1, 1);
    EXPECT_EQ(kvo::kBreakPointSlots - 1, kvo::findMatchingSlot(block, 1, 1));
#else
    GTEST_SKIP() << "invariants are checked only in the sanitizer build";
#endif
}

} // namespace
