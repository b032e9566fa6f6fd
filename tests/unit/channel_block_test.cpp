/*
 * Fills the block with a nonzero pattern first, so initialiseBlock itself must write whatever
 * isFreshBlock checks.
 */
#include <gtest/gtest.h>

#include <string.h>

#include "channel/channel_block.h"
#include "fresh_block.h"

namespace {

TEST(ChannelBlock, InitialisationResetsEveryField) {
    kvo::DebugChannelBlock block;
    memset(&block, 0xA5, sizeof block);
    kvo::initialiseBlock(block);
    EXPECT_TRUE(kvotest::isFreshBlock(block));
}

} // namespace
