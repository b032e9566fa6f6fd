// The launcher's record in the block: the event's bytes go in unchanged, with the flag, a
// newer record replaces an older one whole, and nothing else in the block moves.
#include <gtest/gtest.h>

#include <string.h>

#include "channel/event_record.h"

namespace {

struct EventBytes {
    uint8_t bytes[kvo::kDebugEventSize];
};

EventBytes patterned(uint8_t seed) {
    EventBytes event;
    for (int i = 0; i < kvo::kDebugEventSize; ++i)
        event.bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return event;
}

class EventRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        kvo::initialiseBlock(block);
        block.currentFile = 3;
        block.currentLine = 9;
        block.breakPoints[kvo::kBreakPointSlots - 1] = {1, 4, 5};
        memcpy(&before, &block, sizeof block);
    }
    // Every byte outside the record and the flag is as it was.
    void expectRestUnchanged() const {
        kvo::DebugChannelBlock rest;
        memcpy(&rest, &block, sizeof block);
        memcpy(rest.lastDebugEvent, before.lastDebugEvent, sizeof rest.lastDebugEvent);
        rest.exceptionCaught = before.exceptionCaught;
        EXPECT_EQ(0, memcmp(&rest, &before, sizeof rest));
    }
    kvo::DebugChannelBlock block;
    kvo::DebugChannelBlock before;
};

TEST_F(EventRecord, CopiesTheEventWholeAndSetsTheFlag) {
    const EventBytes first = patterned(1);
    kvo::recordDebugEvent(block, first.bytes);
    EXPECT_EQ(1, block.exceptionCaught);
    EXPECT_EQ(0, memcmp(first.bytes, block.lastDebugEvent, sizeof first.bytes));
    expectRestUnchanged();

    // A newer exception replaces every byte of the older one.
    const EventBytes second = patterned(200);
    kvo::recordDebugEvent(block, second.bytes);
    EXPECT_EQ(1, block.exceptionCaught);
    EXPECT_EQ(0, memcmp(second.bytes, block.lastDebugEvent, sizeof second.bytes));
    expectRestUnchanged();
}

TEST_F(EventRecord, WordsAreReadLittleEndianAtTheirOffsets) {
    EventBytes event = patterned(0);
    const uint8_t code[4] = {0x05, 0x00, 0x00, 0xC0};
    const uint8_t address[4] = {0x78, 0x56, 0x34, 0x12};
    memcpy(event.bytes + kvo::kEventExceptionCodeOffset, code, 4);
    memcpy(event.bytes + kvo::kEventExceptionAddressOffset, address, 4);
    kvo::recordDebugEvent(block, event.bytes);
    EXPECT_EQ(0xC0000005u, kvo::recordedEventWord(block, kvo::kEventExceptionCodeOffset));
    EXPECT_EQ(0x12345678u, kvo::recordedEventWord(block, kvo::kEventExceptionAddressOffset));
}

} // namespace
