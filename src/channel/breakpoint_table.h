// The breakpoint table of the shared block: 256 slots addressed by index, and the two
// searches over them. Every function here expects the caller to hold the channel lock, so
// the table cannot change underneath it.
#pragma once

#include <stdint.h>

#include "channel/channel_block.h"
#include "kvodebug.h"

namespace kvo {

inline bool slotIndexInRange(int32_t slot) {
    return slot >= 0 && slot < kBreakPointSlots;
}

// A negative file or line index frees the slot and keeps its old position; otherwise the
// slot is put in force at file:line, whatever it held.
void setBreakPointSlot(DebugChannelBlock& block, int32_t slot, int32_t file, int32_t line);
void copyBreakPointSlot(const DebugChannelBlock& block, int32_t slot, KvoBreakPointSlot& copy);
// Freeing writes only `enabled`: the old position stays readable.
void freeBreakPointSlot(DebugChannelBlock& block, int32_t slot);
void freeAllBreakPointSlots(DebugChannelBlock& block);

// The lowest slot in force at file:line, or -1. This is the debuggee's per-line scan as
// well as FindBreakPoint's match search. It takes the vector scan where the build targets
// SSE2 throughout, or once useVectorScan(true) has been called; the portable one otherwise.
int32_t findMatchingSlot(const DebugChannelBlock& block, int32_t file, int32_t line);
// The same search without vector instructions.
int32_t findMatchingSlotPortable(const DebugChannelBlock& block, int32_t file, int32_t line);

#if defined(__i386__) || defined(__x86_64__)
#define KVO_VECTOR_SCAN 1
// The same search with SSE2, built for SSE2 whatever the rest of the build targets: call it
// only on a processor that has SSE2.
int32_t findMatchingSlotVector(const DebugChannelBlock& block, int32_t file, int32_t line);
#endif

// Chosen once, at load, from what the processor offers; without a vector scan built, or on
// a build whose every instruction may be SSE2 anyway, it changes nothing.
void useVectorScan(bool processorHasSse2);
// The lowest free slot, or -1 when all 256 are in force.
int32_t findFreeSlot(const DebugChannelBlock& block);

} // namespace kvo
