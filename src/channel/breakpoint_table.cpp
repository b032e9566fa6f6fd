#include "channel/breakpoint_table.h"

namespace kvo {

void setBreakPointSlot(DebugChannelBlock& block, int32_t slot, int32_t file, int32_t line) {
    BreakPointSlot& s = block.breakPoints[slot];
    if (file < 0 || line < 0) {
        s.enabled = 0;
        return;
    }
    s.enabled = 1;
    s.file = file;
    s.line = line;
}

void copyBreakPointSlot(const DebugChannelBlock& block, int32_t slot, KvoBreakPointSlot& copy) {
    const BreakPointSlot& s = block.breakPoints[slot];
    copy.enabled = s.enabled;
    copy.file = s.file;
    copy.line = s.line;
}

void freeBreakPointSlot(DebugChannelBlock& block, int32_t slot) {
    block.breakPoints[slot].enabled = 0;
}

void freeAllBreakPointSlots(DebugChannelBlock& block) {
    for (BreakPointSlot& s : block.breakPoints)
        s.enabled = 0;
}

namespace {

constexpr int kScanGroup = 16;
static_assert(kBreakPointSlots % kScanGroup == 0, "the scan works in whole groups");

inline bool slotMatches(const BreakPointSlot& s, int32_t file, int32_t line) {
    return s.enabled != 0 && s.file == file && s.line == line;
}

} // namespace

// This runs under the lock on every line the script executes, nearly always with no match.
// Each group of 16 slots is tested with branch-free arithmetic into one flag (a loop the
// compiler turns into vector compares); only a group that holds a match is walked slot by
// slot, so the result is exactly that of a plain scan: the lowest matching slot.
int32_t findMatchingSlot(const DebugChannelBlock& block, int32_t file, int32_t line) {
    const BreakPointSlot* slots = block.breakPoints;
    for (int base = 0; base < kBreakPointSlots; base += kScanGroup) {
        int32_t any = 0;
        for (int j = 0; j < kScanGroup; ++j) {
            const BreakPointSlot& s = slots[base + j];
            any |= static_cast<int32_t>(s.enabled != 0) & static_cast<int32_t>(s.file == file) &
                   static_cast<int32_t>(s.line == line);
        }
        if (any == 0) continue;
        for (int j = 0; j < kScanGroup; ++j)
            if (slotMatches(slots[base + j], file, line)) return base + j;
    }
    return -1;
}

int32_t findFreeSlot(const DebugChannelBlock& block) {
    for (int i = 0; i < kBreakPointSlots; ++i)
        if (block.breakPoints[i].enabled == 0) return i;
    return -1;
}

} // namespace kvo
