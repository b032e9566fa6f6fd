// GetExceptionInfo: the name and the address of the exception the launcher recorded last.
#include <string.h>
#include <windows.h>

#include "boundary/module_state.h"
#include "channel/channel_block.h"
#include "channel/win32/channel_lock.h"
#include "kvodebug.h"
#include "launcher/exception_name.h"

using namespace kvo;

namespace {

uint32_t recordWord(const DebugChannelBlock& block, int offset) {
    uint32_t value;
    memcpy(&value, block.lastDebugEvent + offset, sizeof value);
    return value;
}

} // namespace

extern "C" int32_t KVO_CALL GetExceptionInfo(char* name, int32_t, int32_t, char* address) {
    if (!channelOpen()) return KVO_NOTHING;
    DebugChannelBlock& block = *moduleState.channelView;
    // The flag only goes from 0 to 1 during a channel's life, so the test needs no lock.
    if (loadShared(block.exceptionCaught) == 0) return KVO_BAD_ARGUMENT;

    char chosen[kExceptionNameBufferSize];
    {
        // Code and address from one record: the launcher may replace it at any time.
        ChannelLock lock(moduleState.channelMutex);
        copyExceptionName(recordWord(block, kEventExceptionCodeOffset), chosen);
        char text[kExceptionAddressBufferSize];
        formatExceptionAddress(recordWord(block, kEventExceptionAddressOffset), text);
        memcpy(address, text, sizeof text);
    }
    memcpy(name, chosen, strlen(chosen) + 1);
    return KVO_OK;
}
