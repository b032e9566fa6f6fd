/*
 * Updates the block when the debuggee reports a line or pauses.
 */
#include "channel/line_hook.h"

#include "channel/breakpoint_table.h"

namespace kvo {

bool recordLineAndCheckPause(DebugChannelBlock& block, int32_t file, int32_t line) {
    block.currentFile = file;
    block.currentLine = line;
    if (block.breakRequest != 0) return true;
    return findMatchingSlot(block, file, line) >= 0;
}

void enterPause(DebugChannelBlock& block) {
    block.running = 0;
    block.breakRequest = 0;
    // A signal left from an earlier resume would let this pause end early.
    block.resumeSignal = 0;
}

} // namespace kvo
