// The front-end's run control on the block: the reported state and position, and the
// writes that request a pause, resume, or resume for one line. Callers hold the channel
// lock, except for debuggeePaused(), the one test made without it.
#pragma once

#include <stdint.h>

#include "channel/channel_block.h"
#include "kvodebug.h"

namespace kvo {

// Closed by the debuggee outranks an exception, which outranks paused; otherwise running.
int32_t reportedState(const DebugChannelBlock& block);
// State and the last reported position, whatever the state.
void readLineStatus(const DebugChannelBlock& block, KvoLineStatus& status);

void requestBreak(DebugChannelBlock& block);
// `running` is set first, so the front-end reads "running" from the moment it returns,
// before the debuggee has left its pause loop.
void resumeDebuggee(DebugChannelBlock& block);
// As resumeDebuggee, with a pause request that stops the debuggee at its next line.
void stepDebuggee(DebugChannelBlock& block);

// Read without the lock, afresh from the shared memory: the test before a resume or step.
inline bool debuggeePaused(const DebugChannelBlock& block) {
    return loadShared(block.running) == 0;
}

} // namespace kvo
