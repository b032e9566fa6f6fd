// The launcher's record in the block: the debug event of the debuggee's latest exception,
// copied whole, and the flag that says one is there. The caller holds the channel lock, so
// the record and the flag change together and a reader sees one whole record.
#pragma once

#include <stdint.h>

#include "channel/channel_block.h"

namespace kvo {

// Copies the kDebugEventSize bytes at event into lastDebugEvent unchanged and sets
// exceptionCaught. A newer record replaces an older one entirely.
void recordDebugEvent(DebugChannelBlock& block, const void* event);

// The 32-bit word at byte offset inside the recorded event (one of the kEvent...Offset).
uint32_t recordedEventWord(const DebugChannelBlock& block, int offset);

} // namespace kvo
