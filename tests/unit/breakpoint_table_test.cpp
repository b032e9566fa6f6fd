/*
 * Pins down how the breakpoint table in the shared block is set, freed, copied out and searched.
 * Each fixture test starts from a freshly initialised block, changes slots through the library or
 * by direct writes, then compares copies or search results with expected values. Two rules recur:
 * freeing a slot clears only its enabled state and keeps its file and line, and a search answers
 * with the lowest fitting index, or -1. The last two tests hold the portable scan, and the vector
 * scan where it is built, to the same answers as findMatchingSlot.
 */
#include <gtest/gtest.h>

#include <random>

#include "channel/breakpoint_table.h"

namespace {

class BreakPointTable : public ::testing::Test {
  protected:
    void SetUp() override { kvo::initialiseBlock(block); }
    KvoBreakPointSlot copy(int32_t slot) {
        // No test expects -7, so a copy that leaves a field unwritten shows up as a mismatch.
        KvoBreakPointSlot c{-7, -7, -7};
        kvo::copyBreakPointSlot(block, slot, c);
        return c;
    }
    kvo::DebugChannelBlock block;
};

// A macro rather than a function, so that a failure is reported at the line of the test using it.
// The do/while makes it one statement, which the unbraced loops and the if/else below need, and
// the copy is taken only once.
#define EXPECT_SLOT(e, f, l, c)                                                                    \
    do {                                                                                           \
        const KvoBreakPointSlot got = (c);                                                         \
        EXPECT_EQ(e, got.enabled);                                                                 \
        EXPECT_EQ(f, got.file);                                                                    \
        EXPECT_EQ(l, got.line);                                                                    \
    } while (0)

TEST(BreakPointSlotRange, OnlyZeroTo255) {
    EXPECT_TRUE(kvo::slotIndexInRange(0));
    EXPECT_TRUE(kvo::slotIndexInRange(255));
    EXPECT_FALSE(kvo::slotIndexInRange(256));
    EXPECT_FALSE(kvo::slotIndexInRange(-1));
    EXPECT_FALSE(kvo::slotIndexInRange(INT32_MIN));
    EXPECT_FALSE(kvo::slotIndexInRange(INT32_MAX));
}

TEST_F(BreakPointTable, NegativeIndexFreesTheSlotAndKeepsItsPosition) {
    EXPECT_SLOT(0, 0, 0, copy(5));
    kvo::setBreakPointSlot(block, 5, 2, 10);
    EXPECT_SLOT(1, 2, 10, copy(5));
    kvo::setBreakPointSlot(block, 5, 2, -1);
    EXPECT_SLOT(0, 2, 10, copy(5));
    // A negative file frees just as a negative line does, and neither negative value is stored:
    // the slot still reads 2:10.
    kvo::setBreakPointSlot(block, 5, -3, 4);
    EXPECT_SLOT(0, 2, 10, copy(5));
    // Zero is a valid file and line, so a slot at 0:0 can be in force; only `enabled` tells it
    // from a free one.
    kvo::setBreakPointSlot(block, 5, 0, 0);
    EXPECT_SLOT(1, 0, 0, copy(5));
}

TEST_F(BreakPointTable, SetTouchesOnlyItsSlot) {
    kvo::setBreakPointSlot(block, 255, 7, 8);
    kvo::setBreakPointSlot(block, 0, 1, 1);
    for (int i = 1; i < 255; ++i)
        EXPECT_SLOT(0, 0, 0, copy(i));
    EXPECT_SLOT(1, 7, 8, copy(255));
    EXPECT_EQ(-1, block.currentFile); // the fields before the table are untouched
    EXPECT_EQ(1, block.running);
}

TEST_F(BreakPointTable, MatchSearchSkipsFreeSlotsAndFindsTheLowest) {
    kvo::setBreakPointSlot(block, 1, 2, 10);
    kvo::freeBreakPointSlot(block, 1); // free, but still naming 2:10
    EXPECT_EQ(-1, kvo::findMatchingSlot(block, 2, 10));
    EXPECT_EQ(0, kvo::findFreeSlot(block)); // slot 0 was never set
    kvo::setBreakPointSlot(block, 7, 2, 10);
    kvo::setBreakPointSlot(block, 3, 2, 10);
    // Slot 7 was set first, yet 3 is found: index decides, not the order of setting.
    EXPECT_EQ(3, kvo::findMatchingSlot(block, 2, 10));
    kvo::freeBreakPointSlot(block, 3);
    EXPECT_EQ(7, kvo::findMatchingSlot(block, 2, 10));
    EXPECT_EQ(-1, kvo::findMatchingSlot(block, 2, 11));
    EXPECT_EQ(-1, kvo::findMatchingSlot(block, 10, 2));
}

TEST_F(BreakPointTable, FreeSlotSearchIgnoresThePositionOfFreeSlots) {
    for (int i = 0; i < kvo::kBreakPointSlots; ++i)
        kvo::setBreakPointSlot(block, i, i, i);
    EXPECT_EQ(-1, kvo::findFreeSlot(block));
    kvo::freeBreakPointSlot(block, 200);
    kvo::freeBreakPointSlot(block, 90);
    EXPECT_EQ(90, kvo::findFreeSlot(block));
    EXPECT_SLOT(0, 90, 90, copy(90));
}

TEST_F(BreakPointTable, ClearFreesEverySlotAndKeepsEveryPosition) {
    // The line is negative for every i (-1 for slot 0), so these calls leave all slots free at
    // 0:0. Only every third slot is then in force when the table is cleared: slot 3 ends free at
    // 100:3, slot 4 at 0:0.
    for (int i = 0; i < kvo::kBreakPointSlots; ++i)
        kvo::setBreakPointSlot(block, i, i, -i - 1);
    for (int i = 0; i < kvo::kBreakPointSlots; i += 3)
        kvo::setBreakPointSlot(block, i, 100, i);
    kvo::freeAllBreakPointSlots(block);
    for (int i = 0; i < kvo::kBreakPointSlots; ++i) {
        if (i % 3 == 0)
            EXPECT_SLOT(0, 100, i, copy(i));
        else
            EXPECT_SLOT(0, 0, 0, copy(i));
    }
    EXPECT_EQ(0, kvo::findFreeSlot(block));
}

TEST_F(BreakPointTable, EnabledValuesOtherThanOneStillCountAsInForce) {
    // Only this library writes the table, but the block is shared memory: any non-zero
    // `enabled` is in force.
    block.breakPoints[9] = {-1, 4, 4};
    // Same position at a lower index, but free, so the search must pass over it and reach slot 9.
    block.breakPoints[4] = {0, 4, 4};
    EXPECT_EQ(9, kvo::findMatchingSlot(block, 4, 4));
    EXPECT_EQ(0, kvo::findFreeSlot(block));
}

int32_t referenceScan(const kvo::DebugChannelBlock& block, int32_t file, int32_t line) {
    for (int i = 0; i < kvo::kBreakPointSlots; ++i) {
        const kvo::BreakPointSlot& s = block.breakPoints[i];
        if (s.enabled != 0 && s.file == file && s.line == line) return i;
    }
    return -1;
}

// The grouped scan against a plain one, on tables dense and sparse in matches, with
// values near the signed limits and `enabled` values other than 0 and 1.
TEST_F(BreakPointTable, GroupedScanAgreesWithAPlainScanOnRandomTables) {
    // The fixed seed gives the same tables on every run, so a reported round can be reproduced.
    std::mt19937 rng(20261222);
    // So few values make matches frequent. Some differ only in their upper half, such as 0,
    // 0x10000 and INT32_MIN, so comparing just the low 16 bits would give false matches.
    const int32_t values[] = {0, 1, -1, 2, INT32_MIN, INT32_MAX, 0x10000, -0x10000};
    auto pick = [&]() { return values[rng() % (sizeof values / sizeof values[0])]; };
    for (int round = 0; round < 3000; ++round) {
        // A percentage drawn per round, from 0 (every slot free) to 99. The share really in force
        // can be lower, as pick() may also return 0 for `enabled`.
        const int inForce = static_cast<int>(rng() % 100);
        for (kvo::BreakPointSlot& s : block.breakPoints) {
            s.enabled = static_cast<int>(rng() % 100) < inForce ? (rng() % 2 ? 1 : pick()) : 0;
            s.file = pick();
            s.line = pick();
        }
        for (int q = 0; q < 8; ++q) {
            const int32_t file = pick();
            const int32_t line = pick();
            const int32_t expected = referenceScan(block, file, line);
            ASSERT_EQ(expected, kvo::findMatchingSlot(block, file, line))
                << "round " << round << " file " << file << " line " << line;
            ASSERT_EQ(expected, kvo::findMatchingSlotPortable(block, file, line))
                << "round " << round << " file " << file << " line " << line;
#if defined(KVO_VECTOR_SCAN)
            ASSERT_EQ(expected, kvo::findMatchingSlotVector(block, file, line))
                << "round " << round << " file " << file << " line " << line;
#endif
        }
    }
}

TEST_F(BreakPointTable, GroupedScanFindsAMatchInEverySlotPosition) {
    for (int target = 0; target < kvo::kBreakPointSlots; ++target) {
        kvo::initialiseBlock(block);
        // The other slots are in force in the same file at lines from 1000 up, so only the line
        // tells them from 3:77.
        for (int i = 0; i < kvo::kBreakPointSlots; ++i)
            kvo::setBreakPointSlot(block, i, 3, i + 1000);
        kvo::setBreakPointSlot(block, target, 3, 77);
        // A second match right behind the target checks that the lower of two neighbours is
        // reported; the last slot has no neighbour to set.
        if (target + 1 < kvo::kBreakPointSlots) kvo::setBreakPointSlot(block, target + 1, 3, 77);
        ASSERT_EQ(target, kvo::findMatchingSlot(block, 3, 77));
        ASSERT_EQ(target, kvo::findMatchingSlotPortable(block, 3, 77));
#if defined(KVO_VECTOR_SCAN)
        ASSERT_EQ(target, kvo::findMatchingSlotVector(block, 3, 77));
#endif
    }
}

} // namespace
