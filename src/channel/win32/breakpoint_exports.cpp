// The front-end's breakpoint table: 256 slots addressed by index. The channel and the slot
// index are checked before the lock is taken, and the records handed back are preset to -1,
// so a caller finds -1 there on every failure.
#include <windows.h>

#include "channel/win32/channel_state.h"
#include "channel/breakpoint_table.h"
#include "channel/win32/channel_lock.h"
#include "kvodebug.h"

using namespace kvo;

extern "C" int32_t KVO_CALL SetBreakPoint(int32_t slot, int32_t file, int32_t line, int32_t) {
    if (!channelOpen()) return KVO_NOTHING;
    if (!slotIndexInRange(slot)) return KVO_BAD_ARGUMENT;
    ChannelLock lock(channelState.mutex);
    setBreakPointSlot(openBlock(), slot, file, line);
    return KVO_OK;
}

extern "C" int32_t KVO_CALL GetBreakPoint(KvoBreakPointSlot* copy, int32_t slot, int32_t, int32_t) {
    copy->enabled = -1;
    copy->file = -1;
    copy->line = -1;
    if (!channelOpen()) return KVO_NOTHING;
    if (!slotIndexInRange(slot)) return KVO_BAD_ARGUMENT;
    ChannelLock lock(channelState.mutex);
    copyBreakPointSlot(openBlock(), slot, *copy);
    return KVO_OK;
}

// A negative file or line index asks for a free slot instead of a match. Found or not, the
// result is 0; the caller's integer tells which.
extern "C" int32_t KVO_CALL FindBreakPoint(int32_t* slot, int32_t file, int32_t line, int32_t) {
    *slot = -1;
    if (!channelOpen()) return KVO_NOTHING;
    const bool freeSlotSearch = file < 0 || line < 0;
    ChannelLock lock(channelState.mutex);
    const DebugChannelBlock& block = openBlock();
    *slot = freeSlotSearch ? findFreeSlot(block) : findMatchingSlot(block, file, line);
    return KVO_OK;
}

extern "C" int32_t KVO_CALL DeleteBreakPoint(int32_t slot, int32_t, int32_t, int32_t) {
    if (!channelOpen()) return KVO_NOTHING;
    if (!slotIndexInRange(slot)) return KVO_BAD_ARGUMENT;
    ChannelLock lock(channelState.mutex);
    freeBreakPointSlot(openBlock(), slot);
    return KVO_OK;
}

extern "C" int32_t KVO_CALL ClearBreakPoint(int32_t, int32_t, int32_t, int32_t) {
    if (!channelOpen()) return KVO_NOTHING;
    ChannelLock lock(channelState.mutex);
    freeAllBreakPointSlots(openBlock());
    return KVO_OK;
}
