// GetExceptionInfo: the name and the address of the exception the launcher recorded last.
#include <stddef.h>
#include <string.h>
#include <windows.h>

#include "channel/channel_block.h"
#include "channel/event_record.h"
#include "channel/win32/channel_lock.h"
#include "channel/win32/channel_state.h"
#include "kvodebug.h"
#include "launcher/exception_name.h"

using namespace kvo;

static_assert(offsetof(DEBUG_EVENT, u.Exception.ExceptionRecord.ExceptionCode) ==
                  kEventExceptionCodeOffset,
              "exception code in the recorded event");
static_assert(offsetof(DEBUG_EVENT, u.Exception.ExceptionRecord.ExceptionAddress) ==
                  kEventExceptionAddressOffset,
              "exception address in the recorded event");
static_assert(offsetof(DEBUG_EVENT, u.Exception.dwFirstChance) == kEventFirstChanceOffset,
              "first-chance flag in the recorded event");
// The exception-name table writes its codes out itself.
static_assert(kAccessViolation == static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION), "code");
static_assert(kInPageError == static_cast<uint32_t>(EXCEPTION_IN_PAGE_ERROR), "code");
static_assert(kIntDivideByZero == static_cast<uint32_t>(EXCEPTION_INT_DIVIDE_BY_ZERO), "code");
static_assert(kIntOverflow == static_cast<uint32_t>(EXCEPTION_INT_OVERFLOW), "code");
static_assert(kStackOverflow == static_cast<uint32_t>(EXCEPTION_STACK_OVERFLOW), "code");

extern "C" int32_t KVO_CALL GetExceptionInfo(char* name, int32_t, int32_t, char* address) {
    if (!channelOpen()) return KVO_NOTHING;
    DebugChannelBlock& block = openBlock();
    // The flag only goes from 0 to 1 during a channel's life, so the test needs no lock.
    if (loadShared(block.exceptionCaught) == 0) return KVO_BAD_ARGUMENT;

    char chosen[kExceptionNameBufferSize];
    {
        // Code and address from one record: the launcher may replace it at any time.
        ChannelLock lock(channelState.mutex);
        copyExceptionName(recordedEventWord(block, kEventExceptionCodeOffset), chosen);
        char text[kExceptionAddressBufferSize];
        formatExceptionAddress(recordedEventWord(block, kEventExceptionAddressOffset), text);
        memcpy(address, text, sizeof text);
    }
    memcpy(name, chosen, strlen(chosen) + 1);
    return KVO_OK;
}
