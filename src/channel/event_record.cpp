/*
 * Stores an exception's debug event in the block and reads words back.
 */
#include "channel/event_record.h"

#include <string.h>

#include "common/invariant.h"

namespace kvo {

void recordDebugEvent(DebugChannelBlock& block, const void* event) {
    memcpy(block.lastDebugEvent, event, sizeof block.lastDebugEvent);
    block.exceptionCaught = 1;
}

uint32_t recordedEventWord(const DebugChannelBlock& block, int offset) {
    KVO_ASSERT(offset >= 0 && offset + 4 <= kDebugEventSize);
    uint32_t value;
    // Copying avoids a misaligned or wrongly typed read of the byte array.
    memcpy(&value, block.lastDebugEvent + offset, sizeof value);
    return value;
}

} // namespace kvo
