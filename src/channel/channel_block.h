// The debug channel's shared block: a cross-process format that the front-end and the
// debuggee read and write in place. Every field is a signed 32-bit little-endian value at a
// fixed offset; the static_asserts below keep the layout from drifting.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kvodebug.h"

namespace kvo {

constexpr int kBreakPointSlots = KVO_BREAKPOINT_SLOTS;
constexpr int kDebugEventSize = 96; // the platform's DEBUG_EVENT of a 32-bit process

struct BreakPointSlot {
    int32_t enabled; // non-zero: in force (written as 1); 0: free
    int32_t file;
    int32_t line;
};

struct DebugChannelBlock {
    int32_t running;         // 1 while the debuggee runs, 0 while it is paused in Break
    int32_t active;          // 1 from creation until the first close by either side
    int32_t breakRequest;    // non-zero: pause at the next reported line
    int32_t resumeSignal;    // non-zero: a paused debuggee may go on
    int32_t exceptionCaught; // non-zero: lastDebugEvent holds an exception of the debuggee
    uint8_t lastDebugEvent[kDebugEventSize];
    int32_t currentFile; // position last reported by the debuggee
    int32_t currentLine;
    BreakPointSlot breakPoints[kBreakPointSlots];
};

// Offsets inside lastDebugEvent. The library reads only the exception code and address
// (GetExceptionInfo); the launcher copies the record whole and looks at none of it there.
// The first-chance flag is for readers of the raw block, such as the tests. The Win32 layer
// checks all three against the platform's DEBUG_EVENT.
constexpr int kEventExceptionCodeOffset = 12;
constexpr int kEventExceptionAddressOffset = 24;
constexpr int kEventFirstChanceOffset = 92;

static_assert(sizeof(BreakPointSlot) == 12, "slot size");
static_assert(offsetof(BreakPointSlot, enabled) == 0, "slot layout");
static_assert(offsetof(BreakPointSlot, file) == 4, "slot layout");
static_assert(offsetof(BreakPointSlot, line) == 8, "slot layout");
static_assert(offsetof(DebugChannelBlock, running) == 0, "block layout");
static_assert(offsetof(DebugChannelBlock, active) == 4, "block layout");
static_assert(offsetof(DebugChannelBlock, breakRequest) == 8, "block layout");
static_assert(offsetof(DebugChannelBlock, resumeSignal) == 12, "block layout");
static_assert(offsetof(DebugChannelBlock, exceptionCaught) == 16, "block layout");
static_assert(offsetof(DebugChannelBlock, lastDebugEvent) == 20, "block layout");
static_assert(offsetof(DebugChannelBlock, currentFile) == 116, "block layout");
static_assert(offsetof(DebugChannelBlock, currentLine) == 120, "block layout");
static_assert(offsetof(DebugChannelBlock, breakPoints) == 124, "block layout");
static_assert(sizeof(DebugChannelBlock) == 3196, "block size");

// Fills a new block: all zero, then no position, active and running. The caller holds the
// channel lock (a new mutex is created owned), so nobody sees a half-made block.
void initialiseBlock(DebugChannelBlock& block);

// Fields the other process writes are read and written outside the lock in a few places.
// Each such access is one aligned 32-bit load or store, fetched from the shared memory
// anew every time: a value kept in a register from an earlier read would not see the peer.
inline int32_t loadShared(const int32_t& field) {
    return *static_cast<const volatile int32_t*>(&field);
}
inline void storeShared(int32_t& field, int32_t value) {
    *static_cast<volatile int32_t*>(&field) = value;
}

} // namespace kvo
