// The debuggee's side of the block: recording a reported line and deciding whether the
// script stops there, and the writes that open a pause. The caller holds the channel lock
// for each call; the pause loop itself, which runs without it, lives in the Win32 layer.
#pragma once

#include <stdint.h>

#include "channel/channel_block.h"

namespace kvo {

// Records file:line as the current position, then tells whether the script pauses here:
// a pending pause request (the table is then not scanned) or a slot in force at file:line.
// The request is left set; entering the pause clears it.
bool recordLineAndCheckPause(DebugChannelBlock& block, int32_t file, int32_t line);

// A pause begins: not running, and both the request and the resume signal consumed.
void enterPause(DebugChannelBlock& block);

} // namespace kvo
