#include "channel/run_control.h"

namespace kvo {

int32_t reportedState(const DebugChannelBlock& block) {
    if (block.active == 0) return KVO_STATE_CLOSED;
    if (block.exceptionCaught != 0) return KVO_STATE_EXCEPTION;
    if (block.running == 0) return KVO_STATE_PAUSED;
    return KVO_STATE_RUNNING;
}

void readLineStatus(const DebugChannelBlock& block, KvoLineStatus& status) {
    status.state = reportedState(block);
    status.file = block.currentFile;
    status.line = block.currentLine;
}

void requestBreak(DebugChannelBlock& block) {
    block.breakRequest = 1;
}

// Single stores in this order; the debuggee reads resumeSignal without the lock, so it is
// written last, after everything the resumed debuggee may rely on.
void resumeDebuggee(DebugChannelBlock& block) {
    block.running = 1;
    block.resumeSignal = 1;
}

void stepDebuggee(DebugChannelBlock& block) {
    block.running = 1;
    block.breakRequest = 1;
    block.resumeSignal = 1;
}

} // namespace kvo
