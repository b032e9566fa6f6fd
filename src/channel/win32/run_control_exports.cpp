// The front-end's run control: the debuggee's state and position, pause, resume, step.
#include <windows.h>

#include "channel/win32/channel_state.h"
#include "channel/run_control.h"
#include "channel/win32/channel_events.h"
#include "channel/win32/channel_lock.h"
#include "kvodebug.h"

using namespace kvo;

extern "C" int32_t KVO_CALL GetCurrentLine(KvoLineStatus* status, int32_t, int32_t, int32_t) {
    status->state = -1;
    status->file = -1;
    status->line = -1;
    if (!channelOpen()) return KVO_NOTHING;
    ChannelLock lock(channelState.mutex);
    readLineStatus(openBlock(), *status);
    return KVO_OK;
}

extern "C" int32_t KVO_CALL BreakApp(int32_t, int32_t, int32_t, int32_t) {
    if (!channelOpen()) return KVO_NOTHING;
    ChannelLock lock(channelState.mutex);
    requestBreak(openBlock());
    return KVO_OK;
}

// The test of `running` and the writes are not one locked step; a debuggee that is paused
// stays paused until these writes, so the test cannot go stale in the direction that
// matters. The stop being ended is forgotten in the locked section that ends it, where the
// debuggee also signals its stops: a signal of this stop is made before and cleared here,
// and the next stop can only be signalled after. The wake-up comes after the writes, so
// the woken loop finds the signal set.
extern "C" int32_t KVO_CALL ResumeApp(int32_t, int32_t, int32_t, int32_t) {
    if (!channelOpen()) return KVO_NOTHING;
    if (!debuggeePaused(openBlock())) return KVO_BAD_ARGUMENT;
    {
        ChannelLock lock(channelState.mutex);
        clearPaused();
        resumeDebuggee(openBlock());
    }
    signalResume();
    return KVO_OK;
}

extern "C" int32_t KVO_CALL StepInApp(int32_t, int32_t, int32_t, int32_t) {
    if (!channelOpen()) return KVO_NOTHING;
    if (!debuggeePaused(openBlock())) return KVO_BAD_ARGUMENT;
    {
        ChannelLock lock(channelState.mutex);
        clearPaused();
        stepDebuggee(openBlock());
    }
    signalResume();
    return KVO_OK;
}
